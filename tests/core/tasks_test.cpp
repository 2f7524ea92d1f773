// The task registry: records, events, pruning, cancellation and failing jobs.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/tasks.hpp"
#include "store_support.hpp"
#include "support/fixtures.hpp"

using namespace std::chrono_literals;
using core::tasks::Registry;
using core::tasks::Status;
using core::tasks::Task;
using core::tasks::TaskHandle;

namespace {

// Jobs run on the spawning thread: every test sees a settled table.
Registry::Options inline_jobs() {
  Registry::Options o;
  o.start_thread = [](std::function<void()> body) { body(); };
  return o;
}

struct Events {
  std::mutex mu;
  std::vector<Task> seen;
  core::tasks::TaskListener listener() {
    return [this](const Task& t) {
      std::lock_guard lk(mu);
      seen.push_back(t);
    };
  }
  size_t size() {
    std::lock_guard lk(mu);
    return seen.size();
  }
};

// Told by the registry's own events when a task leaves "running".
struct EndWatch {
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;
  core::tasks::TaskListener listener() {
    return [this](const Task& t) {
      if (t.status == Status::Running) return;
      std::lock_guard lk(mu);
      ended = true;
      cv.notify_all();
    };
  }
  bool wait() {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, 30s, [this] { return ended; });
  }
};

void noop(TaskHandle) {}

}  // namespace

TEST(Tasks, FirstEventShowsAFreshRecordBeforeTheJobRuns) {
  Registry reg(inline_jobs());
  Events ev;
  reg.set_listener(ev.listener());
  size_t events_when_job_ran = 0;
  auto id = reg.spawn("Clean caches", "cleanup", true,
                      [&](TaskHandle) { events_when_job_ran = ev.size(); });
  EXPECT_TRUE(std::regex_match(id, std::regex("t[0-9]{13,}-[0-9a-f]+")));
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(events_when_job_ran, 1u);
  auto j = core::tasks::to_ordered_json(ev.seen[0]);
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "module", "status", "progress", "stage",
                                            "log", "started", "finished", "cancellable", "result",
                                            "error"}));
  EXPECT_EQ(j["id"], id);
  EXPECT_EQ(j["title"], "Clean caches");
  EXPECT_EQ(j["module"], "cleanup");
  EXPECT_EQ(j["status"], "running");
  EXPECT_EQ(j["stage"], "Starting");
  EXPECT_TRUE(j["progress"].is_null());
  EXPECT_EQ(j["log"], nlohmann::ordered_json::array());
  EXPECT_TRUE(j["finished"].is_null());
  EXPECT_TRUE(j["result"].is_null());
  EXPECT_TRUE(j["error"].is_null());
  EXPECT_EQ(j["cancellable"], true);
  EXPECT_EQ(core::tasks::to_json(ev.seen[0]).dump(), nlohmann::json::parse(j.dump()).dump());
}

TEST(Tasks, OnlyAChangedFigureOrStageIsAnnounced) {
  Registry reg(inline_jobs());
  Events ev;
  reg.set_listener(ev.listener());
  auto id = reg.spawn("t", "m", false, noop);
  const size_t start = ev.size();
  for (int i = 0; i < 50; ++i) reg.progress(id, 12.0, "Copying");
  EXPECT_EQ(ev.size(), start + 1);
  reg.progress(id, 13.0, "Copying");
  reg.progress(id, 13.0, "Checking");
  reg.progress(id, std::nullopt, "Checking");
  reg.progress(id, std::nullopt, "Checking");
  EXPECT_EQ(ev.size(), start + 4);
  EXPECT_EQ(ev.seen.back().stage, "Checking");
  EXPECT_FALSE(ev.seen.back().progress.has_value());
}

TEST(Tasks, ProgressIsClampedAndFinishSetsTheEnd) {
  Registry reg(inline_jobs());
  auto id = reg.spawn("t", "m", false, noop);
  struct Case {
    std::optional<double> in;
    nlohmann::json out;
  } cases[] = {
      {150.0, 100.0}, {-5.0, 0.0}, {42.5, 42.5}, {std::nullopt, nullptr},
      {NAN, nullptr}, {INFINITY, 100.0}, {-INFINITY, 0.0},
  };
  for (auto& c : cases) {
    reg.progress(id, c.in, "Copying");
    auto t = reg.get(id);
    EXPECT_EQ(core::tasks::to_json(*t)["progress"], c.out);
    EXPECT_EQ(t->stage, "Copying");
  }
  reg.progress(id, 30.0, "");
  EXPECT_EQ(reg.get(id)->stage, "");

  reg.finish(id, Status::Failed, std::nullopt, nlohmann::json{{"code", "command_failed"}});
  auto failed = reg.get(id);
  EXPECT_EQ(failed->progress, 30.0);
  EXPECT_FALSE(failed->cancellable);
  EXPECT_TRUE(failed->finished.has_value());

  auto id2 = reg.spawn("t", "m", true, noop);
  reg.finish(id2, Status::Success, nlohmann::json{{"freed", 10}}, std::nullopt);
  auto done = core::tasks::to_json(*reg.get(id2));
  EXPECT_EQ(done["progress"], 100.0);
  EXPECT_EQ(done["result"]["freed"], 10);
  EXPECT_EQ(done["cancellable"], false);
  // A second finish overwrites, an absent result included.
  reg.finish(id2, Status::Partial, std::nullopt, std::nullopt);
  EXPECT_EQ(reg.get(id2)->status, Status::Partial);
  EXPECT_EQ(reg.get(id2)->result, nullptr);
}

TEST(Tasks, LogKeepsTheLast400RedactedLines) {
  Registry reg(inline_jobs());
  auto id = reg.spawn("t", "m", false, noop);
  for (int i = 1; i <= 401; ++i) reg.log(id, "line " + std::to_string(i));
  auto t = reg.get(id);
  ASSERT_EQ(t->log.size(), 400u);
  EXPECT_EQ(t->log.front(), "line 2");
  EXPECT_EQ(t->log.back(), "line 401");

  reg.log(id, "mysql --password=hunter2");
  reg.log(id, "Authorization: Bearer abc.def");
  auto log = reg.get(id)->log;
  EXPECT_EQ(log[398], "mysql --password=[REDACTED]");
  EXPECT_EQ(log[399].find("abc.def"), std::string::npos);
}

TEST(Tasks, PrivateKeyLoggedLineByLineIsMasked) {
  Registry reg(inline_jobs());
  auto id = reg.spawn("t", "m", false, noop);
  std::vector<std::string> lines = {
      "reading id_ed25519",
      "key: -----BEGIN OPENSSH PRIVATE KEY-----",
      "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW",
      "QyNTUxOQAAACDtR5a2",
      "-----END OPENSSH PRIVATE KEY----- done",
      "-----BEGIN PUBLIC KEY-----",
      "MCowBQYDK2VwAyEA",
      "after",
  };
  for (auto& l : lines) reg.log(id, l);
  auto log = reg.get(id)->log;
  ASSERT_EQ(log.size(), lines.size());
  EXPECT_EQ(log[0], "reading id_ed25519");
  EXPECT_EQ(log[1], "key: [REDACTED PRIVATE KEY]");
  EXPECT_EQ(log[2], "[REDACTED PRIVATE KEY]");
  EXPECT_EQ(log[3], "[REDACTED PRIVATE KEY]");
  EXPECT_EQ(log[4], "[REDACTED PRIVATE KEY] done");
  // Public keys are not secrets.
  EXPECT_EQ(log[5], "-----BEGIN PUBLIC KEY-----");
  EXPECT_EQ(log[6], "MCowBQYDK2VwAyEA");
  EXPECT_EQ(log[7], "after");
  // The block state belongs to one task.
  auto other = reg.spawn("t", "m", false, noop);
  reg.log(id, "-----BEGIN RSA PRIVATE KEY-----");
  reg.log(other, "plain");
  EXPECT_EQ(reg.get(other)->log.back(), "plain");
  reg.log(id, "MIIEow");
  EXPECT_EQ(reg.get(id)->log.back(), "[REDACTED PRIVATE KEY]");
}

TEST(Tasks, PruneRule) {
  struct Case {
    int finished, running;
    size_t after;
  } cases[] = {
      {100, 0, 101},  // 100 records: no pruning yet
      {101, 0, 52},   // the 50 oldest finished go
      {0, 101, 102},  // running records are never removed
      {20, 81, 82},   // fewer than 50 finished: all of them go
  };
  for (auto& c : cases) {
    Registry reg(inline_jobs());
    std::vector<std::string> ids;
    for (int i = 0; i < c.finished + c.running; ++i)
      ids.push_back(reg.spawn("t" + std::to_string(i), "m", false, noop));
    // Finish in reverse order, so finishing order cannot stand in for age.
    for (int i = c.finished - 1; i >= 0; --i) reg.finish(ids[i], Status::Success, std::nullopt, std::nullopt);
    reg.spawn("new", "m", false, noop);
    EXPECT_EQ(reg.list().size(), c.after) << c.finished << "/" << c.running;
    if (c.finished == 101) {
      for (int i = 0; i < 50; ++i) EXPECT_FALSE(reg.get(ids[i])) << i;
      for (int i = 50; i < 101; ++i) EXPECT_TRUE(reg.get(ids[i])) << i;
    }
  }
}

TEST(Tasks, OrderAndPruningFollowTheStartInstantAcrossDst) {
  // Clocks go back at 03:00 CEST: later tasks carry smaller texts.
  int n = 0;
  Registry::Options o = inline_jobs();
  o.now_text = [&n] {
    return n++ < 50 ? "2025-10-26T02:50:00+02:00" : "2025-10-26T02:10:00+01:00";
  };
  Registry reg(std::move(o));
  std::vector<std::string> ids;
  for (int i = 0; i < 101; ++i) {
    ids.push_back(reg.spawn("t", "m", false, noop));
    reg.finish(ids.back(), Status::Success, std::nullopt, std::nullopt);
  }
  auto listed = reg.list();
  ASSERT_EQ(listed.size(), 101u);
  for (size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(listed[i].id, ids[100 - i]);
  reg.spawn("new", "m", false, noop);
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(reg.get(ids[i])) << "older task kept: " << i;
  for (int i = 50; i < 101; ++i) EXPECT_TRUE(reg.get(ids[i])) << "newer task pruned: " << i;
}

TEST(Tasks, CancelTexts) {
  Registry reg(inline_jobs());
  Events ev;
  reg.set_listener(ev.listener());
  EXPECT_EQ(reg.cancel("t0-0"), "no such task");
  EXPECT_FALSE(reg.get("t0-0"));

  const std::string refused = "This task cannot be safely cancelled at its current stage";
  auto fixed = reg.spawn("t", "m", false, noop);
  EXPECT_EQ(reg.cancel(fixed), refused);

  std::optional<TaskHandle> handle;
  auto id = reg.spawn("t", "m", true, [&](TaskHandle h) { handle = h; });
  ASSERT_TRUE(handle);
  EXPECT_FALSE(handle->cancelled());
  size_t before = ev.size();
  EXPECT_EQ(reg.cancel(id), std::nullopt);
  EXPECT_TRUE(handle->cancelled());
  EXPECT_EQ(ev.size(), before);  // no event for a cancel request
  EXPECT_EQ(reg.get(id)->status, Status::Running);

  reg.set_cancellable(fixed, true);
  reg.finish(fixed, Status::Success, std::nullopt, std::nullopt);
  EXPECT_EQ(reg.cancel(fixed), refused);
  // Updates of unknown ids do nothing and send nothing.
  before = ev.size();
  reg.log("t0-0", "x");
  reg.progress("t0-0", 5.0, "x");
  reg.finish("t0-0", Status::Success, std::nullopt, std::nullopt);
  EXPECT_EQ(ev.size(), before);
}

TEST(Tasks, HandleReportsThroughTheRegistry) {
  Registry reg(inline_jobs());
  auto id = reg.spawn("t", "m", true, [](TaskHandle h) {
    core::tasks::ProgressSink& sink = h;
    sink.log("step one");
    sink.progress(55.0, "Copying");
  });
  auto t = reg.get(id);
  EXPECT_EQ(t->log, std::vector<std::string>{"step one"});
  EXPECT_EQ(t->progress, 55.0);
  EXPECT_EQ(t->stage, "Copying");
  EXPECT_EQ(reg.running_count(), 1u);
}

TEST(Tasks, ThrowingJobIsFinishedFailedAndKeepsWhatWentWrong) {
  zorq_test::LogCapture log;
  Registry reg;  // real threads
  EndWatch end;
  reg.set_listener(end.listener());
  auto id = reg.spawn("t", "m", true,
                      [](TaskHandle) { throw std::runtime_error("mysql --password=hunter2 failed"); });
  ASSERT_TRUE(end.wait());
  auto t = reg.get(id);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->status, Status::Failed);
  ASSERT_TRUE(t->error);
  EXPECT_EQ(*t->error, (nlohmann::json{{"code", "internal"},
                                       {"message", "task panicked"},
                                       {"detail", "mysql --password=[REDACTED] failed"}}));
  EXPECT_EQ(t->result, nullptr);
  EXPECT_EQ(reg.running_count(), 0u);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR zorq::core::tasks: task " + id +
                                                  " failed: mysql --password=[REDACTED] failed"});
}

TEST(Tasks, ThreadThatCannotStartFailsTheTask) {
  Registry::Options o;
  o.start_thread = [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  Registry reg(std::move(o));
  Events ev;
  reg.set_listener(ev.listener());
  auto id = reg.spawn("t", "m", true, noop);
  auto t = reg.get(id);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->status, Status::Failed);
  EXPECT_EQ((*t->error)["code"], "internal");
  EXPECT_NE((*t->error)["message"].get<std::string>().find("could not start"), std::string::npos);
  EXPECT_FALSE(t->cancellable);
  EXPECT_EQ(ev.size(), 2u);
  EXPECT_EQ(reg.running_count(), 0u);
}

TEST(Tasks, ListenerSlotIsSetOnceAndFailuresAreLogged) {
  zorq_test::LogCapture log;
  Registry reg(inline_jobs());
  int first = 0, second = 0;
  reg.set_listener([&](const Task&) {
    ++first;
    throw std::runtime_error("window gone");
  });
  reg.set_listener([&](const Task&) { ++second; });
  auto id = reg.spawn("t", "m", false, noop);
  reg.log(id, "x");
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(reg.get(id)->log.size(), 1u);
  const std::string line = "WARN zorq::core::tasks: task listener failed for " + id + ": window gone";
  EXPECT_EQ(log.lines(), (std::vector<std::string>{line, line}));
}

TEST(Tasks, IdsAreUniqueAcrossThreadsAndMilliseconds) {
  // Jobs that never finish: nothing is pruned, so a reused id would show as
  // a lost record.
  Registry reg(inline_jobs());
  constexpr int kThreads = 8, kEach = 300;
  std::vector<std::vector<std::string>> ids(kThreads);
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] {
        for (int k = 0; k < kEach; ++k) ids[i].push_back(reg.spawn("t", "m", false, noop));
      });
    for (auto& t : threads) t.join();
  }
  std::set<std::string> all;
  for (auto& v : ids) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), size_t{kThreads * kEach});
  EXPECT_EQ(reg.list().size(), size_t{kThreads * kEach});
  const std::regex shape("t[0-9]{13,}-[0-9a-f]+");
  for (const auto& id : all) EXPECT_TRUE(std::regex_match(id, shape)) << id;
}

TEST(Tasks, StatusNamesInTheRecord) {
  Registry reg(inline_jobs());
  struct Case {
    Status status;
    const char* name;
  } cases[] = {{Status::Success, "success"},
               {Status::Partial, "partial"},
               {Status::Failed, "failed"},
               {Status::Cancelled, "cancelled"}};
  for (const auto& c : cases) {
    auto id = reg.spawn("t", "m", false, noop);
    EXPECT_EQ(core::tasks::to_ordered_json(*reg.get(id))["status"], "running");
    reg.finish(id, c.status, std::nullopt, std::nullopt);
    EXPECT_EQ(core::tasks::to_ordered_json(*reg.get(id))["status"], c.name);
    EXPECT_EQ(core::tasks::to_json(*reg.get(id))["status"], c.name);
  }
}

TEST(Tasks, ProcessWideRegistry) {
  std::atomic<bool> go{false};
  auto id = core::tasks::spawn("Backup", "backup", true, [&](TaskHandle h) {
    while (!h.cancelled()) std::this_thread::sleep_for(1ms);
    core::tasks::finish(h.id(), Status::Cancelled, std::nullopt,
                        nlohmann::json{{"code", "cancelled"}, {"message", "Backup cancelled"}});
    go = true;
  });
  EXPECT_GE(core::tasks::running_count(), 1u);
  EXPECT_EQ(core::tasks::cancel(id), std::nullopt);
  // The task's thread notices the cancel when it next runs: on a loaded
  // machine that can take a while.
  ASSERT_TRUE(zorq_test::eventually([&] { return go.load(); }, 30s));
  auto t = core::tasks::get(id);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->status, Status::Cancelled);
  EXPECT_FALSE(core::tasks::list().empty());
}

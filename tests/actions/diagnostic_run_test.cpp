// Diagnostic runs: the engine's output read back, the run's record and its
// store, with fake engines (small scripts in a private folder) in place of
// zorq-diag and canned sections in place of the live readers.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "actions/native/diagnostic_run.hpp"
#include "core/store.hpp"
#include "features/diagnostics/diagnostics.hpp"
#include "support/fixtures.hpp"

namespace {
namespace fs = std::filesystem;
using core::json;

struct DgSink : core::tasks::ProgressSink {
  std::vector<std::string> lines;
  std::vector<std::pair<double, std::string>> steps;
  std::atomic<bool> cancel{false};
  int cancel_after_steps = -1;  // answers cancelled once this many steps were reported
  void log(std::string_view line) override { lines.emplace_back(line); }
  void progress(std::optional<double> p, std::string_view stage) override { steps.emplace_back(p.value_or(-1), stage); }
  bool cancelled() const override {
    return cancel || (cancel_after_steps >= 0 && static_cast<int>(steps.size()) >= cancel_after_steps);
  }
};

class DgRuns : public testing::Test {
 protected:
  zorq_test::TempDir tmp;
  zorq_test::ScopedEnv data{"ZORQ_DATA_DIR", (tmp.path / "data").c_str()};
  zorq_test::ScopedEnv config{"ZORQ_CONFIG_DIR", (tmp.path / "config").c_str()};

  // A fake engine: `body` is the script after "#!/bin/sh".
  std::string engine(const std::string& body) {
    fs::path dir = tmp.path / "bin";
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0755);
    fs::path p = dir / "zorq-diag";
    zorq_test::write_file(p, "#!/bin/sh\n" + body);
    ::chmod(p.c_str(), 0755);
    return p.string();
  }

  diagnostics::DiagnosticSetup setup(const std::string& engine_path) {
    diagnostics::DiagnosticSetup s;
    s.engine = [engine_path]() -> core::AppResult<std::string> { return engine_path; };
    s.storage = [] { return json{{"errors", nullptr}, {"devices", json::array()}, {"low_space", json::array()}}; };
    s.hardware = [] { return json{{"checks", json::array({{{"check", "t"}, {"status", "warn"}, {"detail", ""}}})}}; };
    s.packages = [] { return json{{"broken", nullptr}, {"holds", nullptr}, {"repo_health", nullptr}, {"failed", nullptr}}; };
    s.log = diagnostics::diagnostic_log;
    return s;
  }

  std::vector<json> stored() { return diagnostics::diagnostic_log().read_recent(1000); }
};

TEST(DgEngineOutput, SectionFromTheLastBraceLine) {
  struct Case {
    const char* name;
    std::string out, err;
    json want;
  };
  const std::vector<Case> cases = {
      {"progress, then the result", "step 1\nstep 2\n{\"checks\":[]}\ntrailer\n", "", json{{"checks", json::array()}}},
      {"two result lines: the later", "{\"a\":1}\n{\"a\":2}\n", "", json{{"a", 2}}},
      {"no result line", "only words\n", "oops", json::object()},
      {"nothing at all", "", "", json::object()},
      {"text after the brace", "{\"a\":1} trailing\n", "Traceback: bad\n", json{{"error", "Traceback: bad\n"}}},
      {"carriage returns", "{\"a\":1}\r\n", "", json{{"a", 1}}},
      {"last line without a line end", "x\n{\"a\":3}", "", json{{"a", 3}}},
      {"a brace line that is not an object", "{\n", "e", json{{"error", "e"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(diagnostics::engine_section(c.out, c.err), c.want) << c.name;
}

TEST(DgEngineOutput, ErrorKeepsOnlyTheEndOfStandardError) {
  std::string err(20000, 'x');
  err += "é";  // two bytes, so the cut may fall inside a character
  err += "END";
  auto s = diagnostics::engine_section("{bad\n", err);
  const auto& e = s["error"].get_ref<const std::string&>();
  EXPECT_LE(e.size(), diagnostics::kEngineErrorTail);
  EXPECT_TRUE(e.ends_with("éEND"));
  // Starting one byte further would split "é".
  EXPECT_EQ(diagnostics::text_tail("aé", 1), "");
  EXPECT_EQ(diagnostics::text_tail("aé", 2), "é");
}

TEST(DgEngineOutput, FailedCheckAtAnyDepth) {
  EXPECT_TRUE(diagnostics::has_failed_check(json::parse(R"({"a":{"b":[{"status":"fail"}]}})")));
  EXPECT_FALSE(diagnostics::has_failed_check(json::parse(R"({"a":[{"status":"warn"},{"state":"fail"}]})")));
  EXPECT_FALSE(diagnostics::has_failed_check(json::parse(R"({"detail":"\"status\":\"fail\""})")));
  EXPECT_FALSE(diagnostics::has_failed_check(json::parse(R"({"status":["fail"]})")));
}

TEST_F(DgRuns, EngineKindLogsItsLinesAndStoresTheRun) {
  DgSink sink;
  auto path = engine(
      "echo \"kind=$1 mode=$2\"\necho warming >&2\necho ''\n"
      "echo '{\"checks\":[{\"check\":\"c\",\"status\":\"pass\",\"detail\":\"ok\"}],\"note\":\"n\"}'\n"
      "echo 'done'\n");
  auto r = actions::native::run_diagnostic_with("cpu", sink, setup(path));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)["verification"], (json{{"status", "verified"}, {"detail", "Diagnostics completed"}}));
  const json& rec = (*r)["report"];
  EXPECT_EQ(rec["kind"], "cpu");
  EXPECT_EQ(rec["results"]["cpu"]["note"], "n");
  EXPECT_TRUE(rec["id"].get<std::string>().starts_with("d"));
  // Every line but the result, the empty one included; stderr too.
  std::vector<std::string> want = {"kind=cpu mode=--json", "warming", "", "done"};
  std::sort(sink.lines.begin(), sink.lines.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(sink.lines, want);
  ASSERT_EQ(sink.steps.size(), 1u);
  EXPECT_EQ(sink.steps[0], (std::pair<double, std::string>{0.0, "Running cpu diagnostic"}));
  auto kept = stored();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0], rec);
}

// The engine is started by the setup's host, its lines streamed back and
// cancellation asked of the run.
TEST_F(DgRuns, TheEngineRunsThroughTheSetupsHost) {
  DgSink sink;
  auto s = setup("/nowhere/zorq-diag");
  std::vector<std::string> ran;
  s.host.runner = [&](std::string_view program, const std::vector<std::string>& args, std::chrono::nanoseconds,
                      const core::exec::RunOptions& options) -> core::AppResult<core::exec::CommandOutput> {
    ran.push_back(std::string(program) + " " + args.at(0) + " " + args.at(1));
    EXPECT_TRUE(options.streamed);
    EXPECT_TRUE(options.cancelled);
    options.on_line("warming");
    return core::exec::CommandOutput{"warming\n{\"checks\":[]}\n", "", 0};
  };
  auto r = actions::native::run_diagnostic_with("cpu", sink, s);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(ran, std::vector<std::string>{"/nowhere/zorq-diag cpu --json"});
  EXPECT_EQ(sink.lines, std::vector<std::string>{"warming"});
  EXPECT_EQ((*r)["report"]["results"]["cpu"], (json{{"checks", json::array()}}));
}

TEST_F(DgRuns, FullRunGoesThroughSixKindsInOrder) {
  DgSink sink;
  auto path = engine("echo '{\"checks\":[{\"check\":\"x\",\"status\":\"fail\",\"detail\":\"\"}]}'\n");
  auto r = actions::native::run_diagnostic_with("full", sink, setup(path));
  ASSERT_TRUE(r) << r.error().message;
  const char* kinds[] = {"cpu", "memory", "storage", "network", "hardware", "packages"};
  ASSERT_EQ(sink.steps.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_NEAR(sink.steps[i].first, i * 100.0 / 6.0, 1e-9);
    EXPECT_EQ(sink.steps[i].second, std::string("Running ") + kinds[i] + " diagnostic");
  }
  EXPECT_NEAR(sink.steps[1].first, 16.67, 0.005);
  const json& results = (*r)["report"]["results"];
  EXPECT_EQ(results.size(), 6u);
  EXPECT_FALSE(results.contains("full"));
  EXPECT_EQ((*r)["report"]["kind"], "full");
  EXPECT_EQ((*r)["verification"]["detail"], "Diagnostics completed with failed checks — see report");
}

TEST_F(DgRuns, SecretsAreMaskedBeforeStoring) {
  DgSink sink;
  auto path = engine(
      "echo 'proxy http://bob:hunter2@proxy.example:3128' >&2\n"
      "echo '{\"checks\":[],\"password\":\"hunter2\",\"note\":\"token=abcdefghijklmnop1234\"}'\n");
  auto r = actions::native::run_diagnostic_with("network", sink, setup(path));
  ASSERT_TRUE(r);
  auto text = stored().at(0).dump();
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  EXPECT_EQ(text.find("abcdefghijklmnop1234"), std::string::npos) << text;
  EXPECT_EQ((*r)["report"].dump(), text);
}

TEST_F(DgRuns, RefusalsAndFailuresStoreNothing) {
  for (const char* bad : {"Full", "", "cpu;x", "full "}) {
    DgSink sink;
    auto r = actions::native::run_diagnostic_with(bad, sink, setup(engine("echo '{}'\n")));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message, "Unknown diagnostic");
    EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput);
    EXPECT_TRUE(sink.steps.empty());
  }
  {
    DgSink sink;
    std::string big(1 << 20, 'a');
    EXPECT_EQ(actions::native::run_diagnostic_with(big, sink, setup("/nonexistent")).error().message, "Unknown diagnostic");
  }
  // No engine: "storage" still runs, "full" stops at its first kind.
  auto no_engine = setup("");
  no_engine.engine = [] { return diagnostics::locate_engine_in("/nonexistent/zorq-diag", std::nullopt, ::geteuid()); };
  DgSink s1;
  ASSERT_TRUE(actions::native::run_diagnostic_with("storage", s1, no_engine));
  DgSink s2;
  auto full = actions::native::run_diagnostic_with("full", s2, no_engine);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message, "Diagnostics engine (zorq-diag) not found");
  EXPECT_EQ(full.error().code, core::ErrorCode::NotAvailable);
  EXPECT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0]["kind"], "storage");
}

TEST_F(DgRuns, CancelBetweenKindsAndDuringTheEngine) {
  // Between kinds: cancelled once storage (the third kind) has run.
  {
    DgSink sink;
    sink.cancel_after_steps = 3;
    auto r = actions::native::run_diagnostic_with("full", sink, setup(engine("echo '{}'\n")));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Diagnostics cancelled");
    EXPECT_EQ(r.error().code, core::ErrorCode::Cancelled);
  }
  // During the engine: the sleeping engine is killed.
  {
    DgSink sink;
    sink.cancel_after_steps = 1;
    auto start = std::chrono::steady_clock::now();
    auto r = actions::native::run_diagnostic_with("memory", sink, setup(engine("sleep 30\necho '{}'\n")));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, core::ErrorCode::Cancelled);
    EXPECT_EQ(r.error().message, "Operation cancelled by user");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
  EXPECT_TRUE(stored().empty());
}

TEST_F(DgRuns, HungEngineEndsAtTheTimeLimit) {
  DgSink sink;
  auto s = setup(engine("echo started\nsleep 30\necho '{}'\n"));
  s.engine_limit = std::chrono::milliseconds(300);
  auto r = actions::native::run_diagnostic_with("cpu", sink, s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, core::ErrorCode::Timeout);
  EXPECT_EQ(r.error().message, "zorq-diag timed out after 0.3s");
  EXPECT_TRUE(stored().empty());
}

TEST_F(DgRuns, HostileOutputGivesSectionsNotCrashes) {
  struct Case {
    const char* name;
    std::string body;
    json want;
  };
  const std::vector<Case> cases = {
      // 3 MB of lines: the runner keeps about 2 MB, so the late result is lost.
      {"3 MB of output", "head -c 3000000 /dev/zero | tr '\\0' a | fold -w 1000\necho '{\"late\":1}'\n",
       json::object()},
      {"no line end", "printf '{\"a\":1}'\n", json{{"a", 1}}},
      {"invalid UTF-8", "printf '\\377\\376\\n{\"a\":\"\\377\"}\\n'\n", json{{"a", "\xEF\xBF\xBD"}}},
      {"a brace line that is not JSON", "echo '{oops'\necho boom >&2\n", json{{"error", "boom\n"}}},
  };
  for (const auto& c : cases) {
    DgSink sink;
    auto r = actions::native::run_diagnostic_with("cpu", sink, setup(engine(c.body)));
    ASSERT_TRUE(r) << c.name << ": " << r.error().message;
    EXPECT_EQ((*r)["report"]["results"]["cpu"], c.want) << c.name;
  }
}

TEST_F(DgRuns, HistoryIsTheNewest100NewestFirst) {
  EXPECT_EQ(diagnostics::diag_history(), json::array());
  auto log = diagnostics::diagnostic_log();
  for (int i = 0; i < 150; ++i) ASSERT_TRUE(log.append(json{{"id", "d" + std::to_string(i)}}));
  auto h = diagnostics::diag_history();
  ASSERT_EQ(h.size(), 100u);
  EXPECT_EQ(h[0]["id"], "d149");
  EXPECT_EQ(h[99]["id"], "d50");
  EXPECT_EQ(log.path.filename(), "diagnostics.jsonl");
  EXPECT_EQ(log.max_bytes, 2'000'000u);
  EXPECT_EQ(log.keep, 3u);
}

TEST_F(DgRuns, EngineIsTakenOnlyFromATrustedPlace) {
  const uid_t me = ::geteuid();
  fs::path good = tmp.path / "good";
  fs::create_directories(good);
  ::chmod(good.c_str(), 0755);
  zorq_test::write_file(good / "zorq-diag", "#!/bin/sh\n");
  ::chmod((good / "zorq-diag").c_str(), 0755);
  EXPECT_EQ(*diagnostics::locate_engine_in("/nonexistent/zorq-diag", good, me), (good / "zorq-diag").string());

  struct Case {
    const char* name;
    mode_t folder_mode, file_mode;
  };
  for (const Case& c : {Case{"group-writable folder", 0775, 0755}, Case{"world-writable folder", 01777, 0755},
                        Case{"group-writable file", 0755, 0775}, Case{"not executable", 0755, 0644}}) {
    fs::path dir = tmp.path / c.name;
    fs::create_directories(dir);
    ::chmod(dir.c_str(), c.folder_mode);
    zorq_test::write_file(dir / "zorq-diag", "#!/bin/sh\n");
    ::chmod((dir / "zorq-diag").c_str(), c.file_mode);
    auto r = diagnostics::locate_engine_in("/nonexistent/zorq-diag", dir, me);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message, "Diagnostics engine (zorq-diag) not found");
  }
  // Owned by someone else (as root: give it away; otherwise the system's files are).
  if (me == 0) {
    fs::path dir = tmp.path / "other";
    fs::create_directories(dir);
    zorq_test::write_file(dir / "zorq-diag", "#!/bin/sh\n");
    ::chmod((dir / "zorq-diag").c_str(), 0755);
    ASSERT_EQ(::chown((dir / "zorq-diag").c_str(), 4242, 4242), 0);
    EXPECT_FALSE(diagnostics::trusted_engine(dir / "zorq-diag", me));
    EXPECT_FALSE(diagnostics::trusted_engine(dir / "zorq-diag", 1000));
  }
  // A link to a trusted file counts as that file.
  fs::create_symlink(good / "zorq-diag", tmp.path / "link");
  EXPECT_EQ(diagnostics::trusted_engine(tmp.path / "link", me), good / "zorq-diag");
}

}  // namespace

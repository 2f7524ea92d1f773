#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <thread>
#include <type_traits>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/log.hpp"
#include "core/tasks.hpp"
#include "core/util/enum_names.hpp"
#include "core/util/redact.hpp"
#include "core/util/time.hpp"

namespace core::tasks {
namespace {

constexpr size_t kLogCap = 400;
constexpr size_t kPruneAbove = 100;
constexpr size_t kPruneCount = 50;
constexpr std::string_view kKeyMask = "[REDACTED PRIVATE KEY]";

constexpr std::string_view kTarget = "zorq::core::tasks";

constexpr auto kStatusNames =
    util::enum_names<Status>("running", "success", "partial", "failed", "cancelled");

// The sequence number keeps ids apart: tasks started in the same millisecond
// must never share one, or the second would replace the first in the table.
std::string make_id(uint64_t seq) { return fmt::format("t{}-{:x}", util::now_ms_system(), seq); }

// What escaped a job or a listener, for the log and the error record.
std::string what_of(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return util::redact(ex.what());
  } catch (...) {
    return "unknown exception";
  }
}

void start_detached(std::function<void()> body) { std::thread(std::move(body)).detach(); }

struct Marker {
  size_t pos, end;
};

// "-----BEGIN <label>-----" or "-----END <label>-----" whose label is capital
// letters and blanks ending in PRIVATE KEY.
std::optional<Marker> find_marker(std::string_view s, std::string_view word, size_t from) {
  std::string open = fmt::format("-----{} ", word);
  for (;;) {
    size_t p = s.find(open, from);
    if (p == std::string_view::npos) return std::nullopt;
    size_t lab = p + open.size();
    size_t close = s.find("-----", lab);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view label = s.substr(lab, close - lab);
    bool caps = std::all_of(label.begin(), label.end(),
                            [](char c) { return (c >= 'A' && c <= 'Z') || c == ' '; });
    if (caps && label.ends_with("PRIVATE KEY")) return Marker{p, close + 5};
    from = p + 1;
  }
}

// Redaction sees one line at a time, so a key logged line by line would pass
// it; the task remembers an open block and masks every line up to its end.
std::string mask_key_lines(std::string_view line, bool& in_block) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    if (in_block) {
      out += kKeyMask;
      auto end = find_marker(line, "END", pos);
      if (!end) return out;
      pos = end->end;
      in_block = false;
    } else {
      auto begin = find_marker(line, "BEGIN", pos);
      if (!begin) {
        out += line.substr(pos);
        return out;
      }
      out += line.substr(pos, begin->pos - pos);
      pos = begin->end;
      in_block = true;
    }
  }
}

bool earlier(const Task& a, const Task& b) {
  if (a.started_at != b.started_at) return a.started_at < b.started_at;
  return a.seq < b.seq;
}

template <class J>
J task_json(const Task& t) {
  J j = J::object();
  j["id"] = t.id;
  j["title"] = t.title;
  j["module"] = t.module;
  j["status"] = std::string(status_name(t.status));
  j["progress"] = (t.progress && std::isfinite(*t.progress)) ? J(*t.progress) : J();
  j["stage"] = t.stage;
  j["log"] = t.log;
  j["started"] = t.started;
  j["finished"] = t.finished ? J(*t.finished) : J();
  j["cancellable"] = t.cancellable;
  j["result"] = t.result ? J(*t.result) : J();
  j["error"] = t.error ? J(*t.error) : J();
  return j;
}

}  // namespace

std::string_view status_name(Status status) { return kStatusNames.name(status); }

json to_json(const Task& task) { return task_json<json>(task); }
ordered_json to_ordered_json(const Task& task) { return task_json<ordered_json>(task); }

// ---- TaskHandle

TaskHandle::TaskHandle(std::string id, std::shared_ptr<std::atomic<bool>> flag, Registry* registry)
    : id_(std::move(id)), flag_(std::move(flag)), registry_(registry) {}

void TaskHandle::log(std::string_view line) { registry_->log(id_, line); }
void TaskHandle::progress(std::optional<double> percent, std::string_view stage) {
  registry_->progress(id_, percent, stage);
}
bool TaskHandle::cancelled() const { return flag_->load(std::memory_order_relaxed); }
void TaskHandle::set_cancellable(bool cancellable) { registry_->set_cancellable(id_, cancellable); }
void TaskHandle::finish(Status status, std::optional<json> result, std::optional<json> error) {
  registry_->finish(id_, status, std::move(result), std::move(error));
}

// ---- Registry

Registry::Registry() : Registry(Options{}) {}

Registry::Registry(Options options) : options_(std::move(options)) {
  if (!options_.now_text) options_.now_text = [] { return util::now_iso(); };
  if (!options_.start_thread) options_.start_thread = start_detached;
}

Registry::~Registry() {
  std::unique_lock lk(workers_mu_);
  workers_cv_.wait(lk, [this] { return workers_ == 0; });
  delete listener_.load();
}

void Registry::notify(const Task& task) const {
  if (auto* l = listener_.load(std::memory_order_acquire)) {
    try {
      (*l)(task);
    } catch (...) {
      // The record is already updated; a window that cannot take the event
      // must not break the job.
      ZLOG_WARN(kTarget, "task listener failed for {}: {}", task.id, what_of(std::current_exception()));
    }
  }
}

// A change that answers false changed nothing, and nobody is told.
template <class F>
void Registry::update(std::string_view id, F&& change) {
  Task copy;
  {
    std::lock_guard lk(mu_);
    auto it = table_.find(std::string(id));
    if (it == table_.end()) return;
    if constexpr (std::is_same_v<decltype(change(it->second)), bool>) {
      if (!change(it->second)) return;
    } else {
      change(it->second);
    }
    copy = it->second.task;
  }
  notify(copy);
}

void Registry::prune_locked() {
  if (table_.size() <= kPruneAbove) return;
  std::vector<const Task*> done;
  for (auto& [id, e] : table_)
    if (e.task.status != Status::Running) done.push_back(&e.task);
  size_t n = std::min(kPruneCount, done.size());
  std::partial_sort(done.begin(), done.begin() + static_cast<ptrdiff_t>(n), done.end(),
                    [](const Task* a, const Task* b) { return earlier(*a, *b); });
  std::vector<std::string> gone;
  gone.reserve(n);
  for (size_t i = 0; i < n; ++i) gone.push_back(done[i]->id);
  for (auto& id : gone) table_.erase(id);
}

void Registry::worker_done() {
  std::lock_guard lk(workers_mu_);
  --workers_;
  workers_cv_.notify_all();
}

std::string Registry::spawn(std::string title, std::string module, bool cancellable, Job job) {
  uint64_t seq = next_seq_.fetch_add(1);
  std::string id = make_id(seq);
  auto flag = std::make_shared<std::atomic<bool>>(false);
  Task t;
  t.id = id;
  t.title = std::move(title);
  t.module = std::move(module);
  t.status = Status::Running;
  t.seq = seq;
  t.stage = "Starting";
  t.started = options_.now_text();
  t.started_at = std::chrono::steady_clock::now();
  t.cancellable = cancellable;
  {
    std::lock_guard lk(mu_);
    prune_locked();
    table_[id] = Entry{t, flag, false};
  }
  notify(t);

  {
    std::lock_guard lk(workers_mu_);
    ++workers_;
  }
  TaskHandle handle(id, flag, this);
  try {
    options_.start_thread([this, handle, job = std::move(job)]() mutable {
      std::string name = "task-" + handle.id();
      name.resize(std::min<size_t>(name.size(), 15));
      pthread_setname_np(pthread_self(), name.c_str());
      try {
        job(handle);
      } catch (...) {
        std::string why = what_of(std::current_exception());
        ZLOG_ERROR(kTarget, "task {} failed: {}", handle.id(), why);
        finish(handle.id(), Status::Failed, std::nullopt,
               AppError::make(ErrorCode::Internal, "task panicked").with_detail(why).to_json());
      }
      worker_done();
    });
  } catch (...) {
    worker_done();
    std::string why = what_of(std::current_exception());
    ZLOG_ERROR(kTarget, "task {} could not start: {}", id, why);
    // A record nobody will ever finish would show "running" forever.
    finish(id, Status::Failed, std::nullopt,
           AppError::make(ErrorCode::Internal,
                          fmt::format("could not start the task's thread: {}", why))
               .to_json());
  }
  return id;
}

void Registry::progress(std::string_view id, std::optional<double> percent,
                        std::string_view stage) {
  if (percent && !std::isnan(*percent)) percent = std::clamp(*percent, 0.0, 100.0);
  // A meter redraws the same figure many times a second: only a change is news.
  update(id, [&](Entry& e) {
    if (e.task.progress == percent && e.task.stage == stage) return false;
    e.task.progress = percent;
    e.task.stage = std::string(stage);
    return true;
  });
}

void Registry::log(std::string_view id, std::string_view line) {
  // Which variant applies depends on the task's state, known only under the
  // lock; both are prepared outside it. Inside a block the line is usually
  // the mask alone, which needs no redaction.
  bool outside_after = false, inside_after = true;
  std::string if_outside = util::redact(mask_key_lines(line, outside_after));
  std::string if_inside = mask_key_lines(line, inside_after);
  if (if_inside != kKeyMask) if_inside = util::redact(if_inside);
  update(id, [&](Entry& e) {
    auto& log = e.task.log;
    if (e.in_key_block) {
      log.push_back(std::move(if_inside));
      e.in_key_block = inside_after;
    } else {
      log.push_back(std::move(if_outside));
      e.in_key_block = outside_after;
    }
    if (log.size() > kLogCap) log.erase(log.begin(), log.begin() + (log.size() - kLogCap));
  });
}

void Registry::set_cancellable(std::string_view id, bool cancellable) {
  update(id, [&](Entry& e) { e.task.cancellable = cancellable; });
}

void Registry::finish(std::string_view id, Status status, std::optional<json> result,
                      std::optional<json> error) {
  std::string now = options_.now_text();
  auto share = [](std::optional<json>& v) -> std::shared_ptr<const json> {
    return v ? std::make_shared<const json>(std::move(*v)) : nullptr;
  };
  auto res = share(result);
  auto err = share(error);
  update(id, [&](Entry& e) {
    e.task.status = status;
    e.task.result = std::move(res);
    e.task.error = std::move(err);
    e.task.cancellable = false;
    e.task.finished = std::move(now);
    if (status == Status::Success) e.task.progress = 100.0;
  });
}

std::optional<Task> Registry::get(std::string_view id) const {
  std::lock_guard lk(mu_);
  auto it = table_.find(std::string(id));
  if (it == table_.end()) return std::nullopt;
  return it->second.task;
}

std::vector<Task> Registry::list() const {
  std::vector<Task> all;
  {
    std::lock_guard lk(mu_);
    all.reserve(table_.size());
    for (auto& [id, e] : table_) all.push_back(e.task);
  }
  std::sort(all.begin(), all.end(), [](const Task& a, const Task& b) { return earlier(b, a); });
  return all;
}

std::optional<std::string> Registry::cancel(std::string_view id) {
  std::lock_guard lk(mu_);
  auto it = table_.find(std::string(id));
  if (it == table_.end()) return std::string("no such task");
  auto& e = it->second;
  if (!e.task.cancellable || e.task.status != Status::Running)
    return std::string("This task cannot be safely cancelled at its current stage");
  e.cancel->store(true);
  return std::nullopt;
}

size_t Registry::running_count() const {
  std::lock_guard lk(mu_);
  return static_cast<size_t>(std::count_if(table_.begin(), table_.end(), [](const auto& kv) {
    return kv.second.task.status == Status::Running;
  }));
}

void Registry::set_listener(TaskListener listener) {
  auto* fresh = new TaskListener(std::move(listener));
  TaskListener* empty = nullptr;
  if (!listener_.compare_exchange_strong(empty, fresh, std::memory_order_acq_rel)) delete fresh;
}

// ---- the process-wide registry

Registry& registry() {
  // Never destroyed: detached task threads may outlive static destruction.
  static Registry* r = new Registry();
  return *r;
}

std::string spawn(std::string title, std::string module, bool cancellable, Job job) {
  return registry().spawn(std::move(title), std::move(module), cancellable, std::move(job));
}
void progress(std::string_view id, std::optional<double> percent, std::string_view stage) {
  registry().progress(id, percent, stage);
}
void log(std::string_view id, std::string_view line) { registry().log(id, line); }
void set_cancellable(std::string_view id, bool cancellable) {
  registry().set_cancellable(id, cancellable);
}
void finish(std::string_view id, Status status, std::optional<json> result, std::optional<json> error) {
  registry().finish(id, status, std::move(result), std::move(error));
}
std::optional<Task> get(std::string_view id) { return registry().get(id); }
std::vector<Task> list() { return registry().list(); }
std::optional<std::string> cancel(std::string_view id) { return registry().cancel(id); }
size_t running_count() { return registry().running_count(); }
void set_listener(TaskListener listener) { registry().set_listener(std::move(listener)); }

}  // namespace core::tasks

#pragma once
// Process-wide table of long-running jobs. Each job runs on a thread of its
// own and reports through its TaskHandle; every change reaches one listener
// (the window sends it to the front end as the "task" event).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json_fwd.hpp"

namespace core::tasks {

// "running" from the start, then whatever finish() was given.
enum class Status : uint8_t { Running, Success, Partial, Failed, Cancelled };
std::string_view status_name(Status status);

struct Task {
  std::string id;
  std::string title;
  std::string module;
  Status status = Status::Running;
  std::optional<double> progress;
  std::string stage;
  std::vector<std::string> log;  // oldest first, at most 400 lines
  std::string started;           // local time, RFC 3339
  std::optional<std::string> finished;
  bool cancellable = false;
  // Null when absent. Shared and immutable, since every update copies the
  // record for its event.
  std::shared_ptr<const json> result;
  std::shared_ptr<const json> error;
  // Records are ordered and pruned by when they started, never by the text
  // of `started`, which runs backwards when a DST period ends.
  std::chrono::steady_clock::time_point started_at{};
  // Order of creation; also the id's suffix.
  uint64_t seq = 0;
};

// All twelve keys, absent values as null; sorted keys.
json to_json(const Task& task);
// The same in the record's own field order (event payload, IPC replies).
ordered_json to_ordered_json(const Task& task);

using TaskListener = std::function<void(const Task&)>;

// How executors report to their task without knowing the registry.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void log(std::string_view line) = 0;
  virtual void progress(std::optional<double> percent, std::string_view stage) = 0;
  virtual bool cancelled() const = 0;
  // Whether the user may cancel now; sinks without a task ignore it.
  virtual void set_cancellable(bool cancellable) {}
};

class Registry;

// A task's id and its cancel flag; copies share the flag.
class TaskHandle final : public ProgressSink {
 public:
  TaskHandle(std::string id, std::shared_ptr<std::atomic<bool>> flag, Registry* registry);
  const std::string& id() const { return id_; }
  void log(std::string_view line) override;
  void progress(std::optional<double> percent, std::string_view stage) override;
  bool cancelled() const override;
  void set_cancellable(bool cancellable) override;
  // Ends the task (see Registry::finish).
  void finish(Status status, std::optional<json> result, std::optional<json> error);

 private:
  std::string id_;
  std::shared_ptr<std::atomic<bool>> flag_;
  Registry* registry_;
};

using Job = std::function<void(TaskHandle)>;

// The free functions below work on one process-wide Registry; separate
// instances exist for tests.
class Registry {
 public:
  struct Options {
    // Text of the current local time for `started` and `finished`.
    std::function<std::string()> now_text;
    // Starts `body` on a new detached thread; throws when it cannot.
    std::function<void(std::function<void()> body)> start_thread;
  };
  Registry();
  explicit Registry(Options options);
  // Waits for the worker threads it started.
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  std::string spawn(std::string title, std::string module, bool cancellable, Job job);
  void progress(std::string_view id, std::optional<double> percent, std::string_view stage);
  void log(std::string_view id, std::string_view line);
  void set_cancellable(std::string_view id, bool cancellable);
  void finish(std::string_view id, Status status, std::optional<json> result, std::optional<json> error);
  std::optional<Task> get(std::string_view id) const;
  std::vector<Task> list() const;
  // Nothing on success, otherwise the refusal text.
  std::optional<std::string> cancel(std::string_view id);
  size_t running_count() const;
  void set_listener(TaskListener listener);

 private:
  struct Entry {
    Task task;
    std::shared_ptr<std::atomic<bool>> cancel;
    // Inside a private-key block that a log line opened and none closed yet.
    bool in_key_block = false;
  };
  template <class F>
  void update(std::string_view id, F&& change);
  void notify(const Task& task) const;
  void prune_locked();
  void worker_done();

  Options options_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, Entry> table_;
  std::atomic<uint64_t> next_seq_{0};
  std::atomic<TaskListener*> listener_{nullptr};
  std::mutex workers_mu_;
  std::condition_variable workers_cv_;
  int workers_ = 0;
};

Registry& registry();

std::string spawn(std::string title, std::string module, bool cancellable, Job job);
void progress(std::string_view id, std::optional<double> percent, std::string_view stage);
void log(std::string_view id, std::string_view line);
void set_cancellable(std::string_view id, bool cancellable);
void finish(std::string_view id, Status status, std::optional<json> result, std::optional<json> error);
std::optional<Task> get(std::string_view id);
std::vector<Task> list();
// Nothing on success, otherwise "no such task" or "This task cannot be
// safely cancelled at its current stage".
std::optional<std::string> cancel(std::string_view id);
size_t running_count();
// Only the first listener is kept.
void set_listener(TaskListener listener);

}  // namespace core::tasks

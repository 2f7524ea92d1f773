#pragma once
// One run of one job from start to end: the pre-run test, the engine, the
// history line, retention after a success and the alert after a failure.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/store/backup.hpp"
#include "core/tasks.hpp"

namespace backup {

using core::store::Job;

// What the test before an operation is for: only a run needs room for a full
// backup.
enum class Purpose : uint8_t { run, verify, prune };

struct Preflight {
  std::vector<std::string> lines;
  std::vector<std::string> warnings;
  std::optional<std::string> problem;
};
// A run that only needs the verdict skips what is there to be shown: above
// all the walk of the sources for their size, unless a full backup must be
// checked against the free space (and then it stops once that is passed).
enum class Detail : uint8_t { shown, verdict };
Preflight preflight(const core::Host& host, const Job& job, Purpose purpose = Purpose::run,
                    Detail detail = Detail::shown);

// True when the history holds a success of this job.
bool has_succeeded(const Job& job);
bool has_succeeded(const Job& job, const std::vector<core::json>& entries);
// A local destination that is not there: the folder itself is missing, or,
// once the job has succeeded (per the entries, newest first), its job folder
// or repository is, which means another disk or none is mounted there.
bool destination_missing(const Job& job, const std::vector<core::json>& entries);

uint64_t sources_size(const std::vector<std::string>& sources, uint64_t stop_above = UINT64_MAX);

// One operation per job at a time: a non-waiting lock on
// "backup-{id}.lock" in the data folder's "locks".
class JobLock {
 public:
  static core::AppResult<JobLock> take(const std::string& job_id);
  JobLock(JobLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  JobLock& operator=(JobLock&&) = delete;
  ~JobLock();
  // A time stamp none of this job's earlier runs had: two runs within one
  // second would otherwise name their snapshots alike.
  std::string fresh_stamp();

 private:
  explicit JobLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace backup

#pragma once
// One run of one job's engine: rsync snapshot folders, GNU tar
// listed-incremental archives, restic and borg repositories, or the software
// list, each tool run through the host's runner.
#include <functional>
#include <string>

#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/store/backup.hpp"
#include "core/tasks.hpp"

namespace actions::native {

struct EngineOptions {
  std::string stamp;                     // the run's time stamp
  bool may_create_repo = true;           // restic and borg may init a missing repository
  std::function<core::json()> manifest;  // the software list; software::manifest's data when empty
  core::Host host;                       // the machine whose tools run and whose software is listed
};

// {snapshot, bytes, verification, ...} by engine; see the layout in
// modules/backup/layout.hpp.
core::AppResult<core::json> run_engine(const core::store::Job& job, core::tasks::ProgressSink& sink,
                                       const EngineOptions& opts);

}  // namespace actions::native

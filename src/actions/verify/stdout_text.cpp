/*
 * Gives a run's trimmed output, passes on the run's own error, or classifies a nonzero exit as an
 * error.
 */
#include "actions/verify.hpp"
#include "core/util/text.hpp"

namespace actions::verify {

core::AppResult<std::string> stdout_text(std::string_view program, const core::AppResult<core::exec::CommandOutput>& run) {
  if (!run) return run.error();
  if (run->code != 0) return core::exec::classify_failure(program, *run);
  return core::util::trim(run->stdout);
}

}  // namespace actions::verify

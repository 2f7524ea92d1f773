/*
 * Turns a run into its trimmed output, or into the error that explains why there is none.
 */
#include "core/exec_text.hpp"
#include "core/util/text.hpp"

namespace core::exec {

AppResult<std::string> stdout_text(std::string_view program, const AppResult<CommandOutput>& run) {
  if (!run) return run.error();
  if (run->code != 0) return classify_failure(program, *run);
  return core::util::trim(run->out);
}

}  // namespace core::exec

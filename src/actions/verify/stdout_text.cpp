#include "actions/verify.hpp"
#include "core/util/text.hpp"

namespace actions::verify {

core::AppResult<std::string> stdout_text(const core::AppResult<core::exec::CommandOutput>& run) {
  if (!run) return run.error();
  return core::util::trim(run->stdout);
}

}  // namespace actions::verify

#pragma once
// Known, confirmed exposure ("security.vulnerabilities"): security updates
// from the local package indexes that are not installed yet, and the Ubuntu
// Pro client's own security status when it is installed.
#include <string>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/exec.hpp"
#include "core/json_box.hpp"
#include "core/json_fwd.hpp"

namespace core {
struct Host;
}

namespace compliance {

// The rows of the pending-updates `packages` value whose "security" is true,
// as {package, installed, fixed_in, origin}; none when it is not an array.
core::json confirmed_rows(const core::json& packages);

// What the Pro client's run gave: `pro` (null unless it answered with JSON)
// and the note telling why it gave nothing.
struct ProStatus {
  core::JsonBox pro;
  std::string note;
};
// The client missing is `installed` false; otherwise its run's result.
ProStatus pro_status(bool installed, const core::AppResult<core::exec::CommandOutput>& run);

// The reply from the pending-updates reply and the client's status.
core::Envelope vulnerabilities_from(const core::json& apt_reply, const ProStatus& pro);
core::Envelope vulnerabilities(const core::Host& host);

}  // namespace compliance

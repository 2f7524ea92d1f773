#pragma once
// Python virtual environments in the home folder, found by their pyvenv.cfg,
// and the conda environments. Runs nothing.
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"

namespace devtools {

struct PyvenvCfg {
  std::optional<std::string> version;  // "version = " or "version_info = ", whichever comes first
  std::optional<std::string> home;     // "home = "
};
// The two values of a pyvenv.cfg text; the rest of a line is kept as it is.
PyvenvCfg parse_pyvenv_cfg(std::string_view text);

// "devtools.venvs": {"venvs", "conda"} under the home folder. Never fails.
core::Envelope venvs(const core::Host& host);

}  // namespace devtools

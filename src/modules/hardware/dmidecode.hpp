#pragma once
// Memory modules as dmidecode describes them to root.
#include <string_view>

#include "core/json_fwd.hpp"

namespace hardware {

// Whether a line of "dmidecode -t memory" may leave the machine: serial
// numbers and asset tags never do.
bool is_shareable_dmi_line(std::string_view line);
// One object per "Memory Device" block, keys lower-cased with blanks as "_";
// never fails.
core::json parse_dmidecode_memory(std::string_view text);

}  // namespace hardware

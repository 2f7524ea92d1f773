#pragma once
// Memory modules as dmidecode describes them to root.
#include <string_view>

#include "core/json_fwd.hpp"

namespace hardware {

// One object per "Memory Device" block, keys lower-cased with blanks as "_";
// never fails (bytes that are not UTF-8 come out replaced).
core::json parse_dmidecode_memory(std::string_view text);

}  // namespace hardware

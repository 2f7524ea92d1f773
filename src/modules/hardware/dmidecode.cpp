/*
 * Splits dmidecode's text at blank lines and turns each block that mentions a memory device into
 * an object of its "key: value" lines.
 */
#include "modules/hardware/dmidecode.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "core/util/text.hpp"

namespace hardware {

core::json parse_dmidecode_memory(std::string_view text) {
  // Keys and values go out as JSON texts, which must be UTF-8.
  std::string repaired;
  if (!core::util::is_valid_utf8(text)) text = repaired = core::util::repair_utf8(text);
  core::json out = core::json::array();
  for (;;) {
    size_t gap = text.find("\n\n");
    // Without another gap, find returns npos and substr takes the rest, so the last block is
    // handled before the loop ends.
    std::string_view block = text.substr(0, gap);
    if (block.find("Memory Device") != std::string_view::npos) {
      core::json module = core::json::object();
      for (auto raw : core::util::split_lines(block)) {
        std::string_view line = core::util::trim_view(raw);
        size_t sep = line.find(": ");
        // Lines without ": " are skipped, which drops headings and keys with no value. "Form
        // Factor: DIMM" becomes form_factor with "DIMM"; a repeated key keeps its last value.
        if (sep == std::string_view::npos) continue;
        std::string key = core::util::lower_utf8(line.substr(0, sep));
        for (char& c : key)
          if (c == ' ') c = '_';
        module[key] = std::string(core::util::trim_view(line.substr(sep + 2)));
      }
      out.push_back(std::move(module));
    }
    if (gap == std::string_view::npos) break;
    text.remove_prefix(gap + 2);
  }
  return out;
}

}  // namespace hardware

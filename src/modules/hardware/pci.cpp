/*
 * Runs lspci, cuts its output into blank-line separated blocks and turns each block into a JSON
 * record. The text goes from lspci_records through parse_lspci to parse_lspci_record, and pci then
 * counts the records that lacks_driver picks out. The hardware self-check uses the same records
 * and the same test.
 */
#include "modules/hardware/pci.hpp"

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/text.hpp"

namespace hardware {

core::json parse_lspci_record(std::string_view block) {
  core::json record = core::json::object();
  for (std::string_view line : core::util::split_lines(block)) {
    // Searching for the colon together with the tab keeps colons inside a value whole:
    // "Slot:\t00:1f.3" gives "slot" and "00:1f.3".
    size_t sep = line.find(":\t");
    if (sep == std::string_view::npos) continue;
    std::string key = core::util::lower_utf8(line.substr(0, sep));
    std::string value(line.substr(sep + 2));
    if (key == "module") {
      auto& list = record["modules"];
      if (!list.is_array()) list = core::json::array();
      list.push_back(std::move(value));
    } else {
      // A repeated key other than "module" keeps its last value.
      record[key] = std::move(value);
    }
  }
  return record;
}

core::json parse_lspci(std::string_view text) {
  // Values go out as JSON texts, which must be UTF-8.
  std::string repaired;
  if (!core::util::is_valid_utf8(text)) text = repaired = core::util::repair_utf8(text);
  core::json out = core::json::array();
  for (;;) {
    size_t gap = text.find("\n\n");
    // After the last gap find returns npos, so substr takes the whole remainder and the loop ends
    // once that piece is handled.
    std::string_view piece = text.substr(0, gap);
    if (!core::util::trim_view(piece).empty()) out.push_back(parse_lspci_record(piece));
    if (gap == std::string_view::npos) break;
    text.remove_prefix(gap + 2);
  }
  return out;
}

core::json lspci_records(const core::Host& host) {
  auto out = host.run("lspci", {"-vmm", "-k", "-nn"}, std::chrono::seconds(30));
  if (!out || out->code != 0) return core::json::array();
  return parse_lspci(out->out);
}

bool lacks_driver(const core::json& record) {
  if (!record.is_object() || record.contains("driver")) return false;
  auto cls = record.find("class");
  // Without a text class nothing shows that the device can do without a driver, so it counts as
  // lacking one.
  if (cls == record.end() || !cls->is_string()) return true;
  const auto& text = cls->get_ref<const std::string&>();
  return text.find("bridge") == std::string::npos && text.find("Signal processing") == std::string::npos;
}

core::Envelope pci(const core::Host& host) {
  if (!host.has_tool("lspci")) return core::envelope::missing("lspci");
  core::json devices = lspci_records(host);
  size_t without = 0;
  for (const auto& d : devices)
    if (lacks_driver(d)) ++without;
  return core::envelope::ok({{"devices", std::move(devices)}, {"without_driver", without}});
}

}  // namespace hardware

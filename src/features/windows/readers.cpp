/*
 * Turns the text of reg.exe and sc.exe and the raw power bytes into plain values for the Windows
 * replies. The parsers go line by line and pass over lines that do not fit, so unexpected output
 * gives fewer entries, not an error.
 */
#include "features/windows/readers.hpp"

#include <nlohmann/json.hpp>

#include "core/util/text.hpp"

namespace windows {

namespace {
constexpr std::string_view kGap = "    ";

// At most three pieces: the last keeps any further gaps.
std::vector<std::string_view> split_gap(std::string_view line) {
  // "A    REG_SZ    B    C" becomes "A", "REG_SZ" and "B    C".
  std::vector<std::string_view> out;
  while (out.size() < 2) {
    size_t at = line.find(kGap);
    if (at == std::string_view::npos) break;
    out.push_back(line.substr(0, at));
    line.remove_prefix(at + kGap.size());
  }
  out.push_back(line);
  return out;
}
}  // namespace

BiosMap parse_bios_map(std::string_view reg_output) {
  BiosMap map;
  for (std::string_view raw : core::util::split_lines(reg_output)) {
    // Trimmed before splitting: reg.exe indents value lines by four blanks, which would otherwise
    // make an empty first piece.
    std::string_view line = core::util::trim_view(raw);
    auto pieces = split_gap(line);
    if (pieces.size() != 3) continue;
    std::string_view type = pieces[1];
    if (type.size() <= 3 || !type.starts_with("REG_")) continue;
    map[core::util::trim(pieces[0])] = core::util::trim(pieces[2]);
  }
  return map;
}

bool is_service_state_line(std::string_view line) {
  size_t at = line.find_first_not_of(" \t\r\n\v\f");
  if (at == std::string_view::npos) return false;
  line.remove_prefix(at);
  return line.size() >= 5 && line.starts_with("STATE");
}

ServiceLines count_service_lines(std::string_view sc_output) {
  ServiceLines c;
  for (std::string_view line : core::util::split_lines(sc_output)) {
    if (!is_service_state_line(line)) continue;
    ++c.total;
    if (line.find("RUNNING") != std::string_view::npos) ++c.running;
  }
  return c;
}

core::json battery_from(const std::optional<PowerStatus>& s) {
  // 255 has to be ruled out before the bit test below, because 255 & 8 is 8 and would read as
  // charging.
  if (!s || s->battery_flag == 255 || s->battery_flag == 128 || s->percent > 100) return {{"present", false}};
  // The flag is a bit set: 9 & 8 is 8, so 9 is "Charging" too. Without that bit, on AC, 100 is
  // "Full" and 80 "Not charging".
  const char* status = (s->battery_flag & 8) ? "Charging"
                       : s->ac_line == 1     ? (s->percent == 100 ? "Full" : "Not charging")
                                             : "Discharging";
  return {{"percent", static_cast<double>(s->percent)}, {"power_w", nullptr}, {"present", true}, {"status", status}};
}

std::optional<bool> on_ac_from(const std::optional<PowerStatus>& s) {
  if (!s || s->ac_line > 1) return std::nullopt;
  return s->ac_line == 1;
}

std::string system_tool_path(const std::optional<std::string>& system_root, std::string_view program) {
  std::string folder = system_root ? *system_root : std::string("C:\\Windows");
  // Adds a separator only where none ends the folder, so "C:\Windows" and "C:\Windows\" give the
  // same path.
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  folder += "System32\\";
  folder += program;
  return folder;
}

}  // namespace windows

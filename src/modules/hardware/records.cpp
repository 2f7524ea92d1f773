/*
 * Gathers the small tests and conversions that decide which hardware data counts and how it is
 * shown. folder_entries can take one of the name tests as its filter and returns sorted entries,
 * which the EDAC functions turn into text lines. The functions on JSON records treat a missing or
 * non-text member as an ordinary case, not an error. Nothing is kept between calls.
 */
#include "modules/hardware/records.hpp"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"

namespace hardware {

namespace fs = std::filesystem;

bool is_bluetooth_adapter_entry(std::string_view name) { return name.find(':') == std::string_view::npos; }

bool is_usb_interface_entry(std::string_view name) { return name.find(':') != std::string_view::npos; }

bool is_thermal_zone_entry(std::string_view name) { return name.starts_with("thermal_zone"); }

std::vector<FolderEntry> folder_entries(const fs::path& folder, bool (*keep)(std::string_view)) {
  std::vector<FolderEntry> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  // The error_code overloads report a folder that cannot be read without throwing; entries
  // gathered before a failed step are kept and sorted.
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = core::util::repair_utf8(it->path().filename().native());
    // A null keep lets every entry through. The test sees the repaired name, while the stored path
    // keeps the original bytes so that it can still be opened.
    if (keep && !keep(name)) continue;
    out.push_back({it->path(), std::move(name)});
  }
  // By name: a folder lists in the order of its file system, which differs between machines.
  std::sort(out.begin(), out.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.path < b.path; });
  return out;
}

std::optional<std::string> edac_corrected_count(const FolderEntry& entry) {
  auto count = core::util::read_trimmed(entry.path / "ce_count");
  if (!count) return std::nullopt;
  return entry.name + ": " + *count + " corrected";
}

std::optional<std::string> edac_entry_line(const FolderEntry& entry) { return edac_corrected_count(entry); }

namespace {
// One matching word is enough, and case matters: "3D controller" matches "3D" but would not match
// "3d".
bool class_contains(const core::json& record, std::initializer_list<std::string_view> words) {
  if (!record.is_object()) return false;
  auto it = record.find("class");
  if (it == record.end() || !it->is_string()) return false;
  const auto& text = it->get_ref<const std::string&>();
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return text.find(w) != std::string::npos; });
}
}  // namespace

bool is_gpu_record(const core::json& record) { return class_contains(record, {"VGA", "3D", "Display"}); }

bool is_audio_record(const core::json& record) { return class_contains(record, {"Audio"}); }

// Taken by value: a caller that moves its record in avoids a copy, and one that passes a named
// record keeps its own unchanged.
core::json hide_module_serial(core::json record) {
  if (record.is_object() && record.contains("serial_number")) record["serial_number"] = "(hidden)";
  return record;
}

bool is_shareable_dmi_line(std::string_view line) {
  size_t b = 0;
  // dmidecode indents its fields, so leading white space has to go before the prefix tests. An
  // empty line passes.
  while (b < line.size()) {
    size_t l = core::util::space_length(line, b);
    if (!l) break;
    b += l;
  }
  std::string_view body = line.substr(b);
  return !body.starts_with("Serial Number") && !body.starts_with("Asset Tag");
}

namespace {
// The pointer refers into the row itself, so it holds only while the row is neither changed nor
// moved.
const std::string* bus_path(const core::json& row) {
  if (!row.is_object()) return nullptr;
  auto it = row.find("bus_path");
  return it != row.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}
}  // namespace

bool usb_row_before(const core::json& a, const core::json& b) {
  const std::string* ka = bus_path(a);
  const std::string* kb = bus_path(b);
  // Testing b first makes two rows without a path equal, neither before the other, which the sort
  // needs for a consistent order.
  if (!kb) return false;
  if (!ka) return true;
  // std::string compares as unsigned bytes through char_traits<char>.
  return *ka < *kb;
}

void sort_usb_rows(core::json& rows) {
  if (!rows.is_array()) return;
  auto& list = rows.get_ref<core::json::array_t&>();
  std::stable_sort(list.begin(), list.end(), usb_row_before);
}

}  // namespace hardware

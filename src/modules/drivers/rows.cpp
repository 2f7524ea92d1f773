/*
 * Turns the text and JSON that driver tools print into rows for the driver pages. Text is cut into
 * views of the caller's buffer and copied, with its UTF-8 repaired, when it enters JSON. Records
 * in JSON are read through small helpers that take any value type, so a missing key or a record of
 * the wrong shape becomes null, empty text or false instead of an exception. Nothing is shared
 * between calls, though failed_history_rows expects the keys that firmware_history_row writes.
 */
#include "modules/drivers/rows.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/util/numbers.hpp"
#include "core/util/regex.hpp"
#include "core/util/text.hpp"
#include "modules/software/packages.hpp"

namespace drivers {
namespace {
using core::json;

// The bit is a position counted from 0, not a mask.
struct TaintRow {
  unsigned bit;
  std::string_view name;
};
// Keep the rows in ascending bit order: taint_flags walks the table as it stands, and its result
// is promised in bit order.
constexpr TaintRow kTaintTable[] = {
    {0, "proprietary module"},  {1, "module force-loaded"},         {4, "machine check exception"},
    {7, "kernel died recently (OOPS)"}, {9, "kernel warning (WARN)"}, {12, "out-of-tree module"},
    {13, "unsigned module"},    {14, "soft lockup"},
};

// A missing key and a key holding null look the same to the caller: both give null.
json copy_of(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? json(nullptr) : *it;
}

// The match is exact and case-sensitive, and array elements that are not strings are passed over.
bool has_flag(const json& obj, std::string_view flag) {
  if (!obj.is_object()) return false;
  auto it = obj.find("Flags");
  if (it == obj.end() || !it->is_array()) return false;
  return std::any_of(it->begin(), it->end(),
                     [&](const json& f) { return f.is_string() && f.get_ref<const std::string&>() == flag; });
}

// Null keeps a field that cannot be parsed apart from a real 0.
json number_or_null(std::string_view field) {
  auto v = core::util::parse_u64(field);
  return v ? json(*v) : json(nullptr);
}

std::string text_or_empty(const json& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Bits without a row are dropped silently. 4609 is 4096 + 512 + 1, so bits 12, 9 and 0 are set and
// three names come back; 4 sets bit 2 alone and gives an empty list.
std::vector<std::string> taint_flags(uint64_t value) {
  std::vector<std::string> out;
  for (const auto& row : kTaintTable)
    if ((value >> row.bit) & 1u) out.emplace_back(row.name);
  return out;
}

// Absent and unparsable text give 0, as an untainted kernel does; a caller that must tell these
// apart has to look at the text itself.
uint64_t parse_taint(std::optional<std::string_view> text) {
  if (!text) return 0;
  return core::util::parse_u64(*text).value_or(0);
}

bool is_valid_module_name(std::string_view name) {
  if (name.empty() || name.size() > 64 || name.front() == '-') return false;
  // Spelled-out ranges keep the answer independent of the locale. Dots and slashes fail, so a path
  // cannot pass as a name.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// A line commented out with "#" fails the prefix test. So does a bare "blacklist ", because
// trimming removes the space that kWord ends with.
std::optional<std::string> blacklisted_module(std::string_view line) {
  constexpr std::string_view kWord = "blacklist ";
  std::string_view t = core::util::trim_view(line);
  if (t.size() < kWord.size() || !t.starts_with(kWord)) return std::nullopt;
  // One module name; what follows it (an inline "# why") is no part of it.
  std::string_view rest = core::util::trim_view(t.substr(kWord.size()));
  // "nouveau # why" becomes "nouveau". Without a separator find_first_of gives npos, and substr
  // keeps the whole rest.
  rest = rest.substr(0, rest.find_first_of(" \t#"));
  // Reached by a line such as "blacklist # why", where the cut falls at position 0.
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

// For "ii \tnvidia-dkms-550\t550.54" the fields are "ii ", the name and the version; the name is
// tested and the status is left to the caller. Further fields are ignored.
std::optional<json> manifest_package_row(const core::util::Regex& pattern, std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    size_t tab = line.find('\t', start);
    // Empty fields are kept, so a missing status or version does not shift the others. The last
    // field has no tab after it, so it is stored before the loop ends.
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (fields.size() < 3 || !pattern.search(fields[1])) return std::nullopt;
  return json{{"package", core::util::repair_utf8(fields[1])}, {"version", core::util::repair_utf8(fields[2])}};
}

// For "snd 98304 3 snd_hda,snd_pcm, Live" the row has size 98304, count 3, two names in used_by
// and state "Live". A short line gives null for the fields it lacks, and an empty line gives an
// empty name.
json module_fields(std::string_view line) {
  auto f = core::util::split_words(line);
  json used_by = nullptr;
  // used_by is null when the line has no fourth field, but an empty array when that field is "-",
  // meaning no users.
  if (f.size() >= 4) {
    used_by = json::array();
    std::string_view users = f[3];
    for (size_t start = 0;;) {
      size_t comma = users.find(',', start);
      std::string_view piece = users.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
      // The kernel ends the list with a comma, which leaves an empty last piece to drop.
      if (!piece.empty() && piece != "-") used_by.push_back(core::util::repair_utf8(piece));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  return json{{"name", f.empty() ? std::string() : core::util::repair_utf8(f[0])},
              {"size", f.size() >= 2 ? number_or_null(f[1]) : json(nullptr)},
              {"used_by_count", f.size() >= 3 ? number_or_null(f[2]) : json(nullptr)},
              {"used_by", std::move(used_by)},
              {"state", f.size() >= 5 ? json(core::util::repair_utf8(f[4])) : json(nullptr)}};
}

// Tests run from top to bottom on case-sensitive parts of the class text, and the first hit
// decides. "Ethernet controller" has no "Network" in it and gets past that branch to its own test.
std::string pci_kind(std::string_view c, const json& device) {
  auto has = [&](std::string_view w) { return c.find(w) != std::string_view::npos; };
  if (has("VGA") || has("3D") || has("Display")) return "Graphics";
  if (has("Network")) {
    // The class "Network controller" does not tell the two kinds apart, so the device name does. A
    // device that is not text, or has none of these words, counts as Ethernet.
    if (device.is_string()) {
      std::string_view d = device.get_ref<const std::string&>();
      for (std::string_view w : {"Wireless", "Wi-Fi", "WiFi"})
        if (d.find(w) != std::string_view::npos) return "Wi-Fi";
    }
    return "Ethernet";
  }
  if (has("Ethernet")) return "Ethernet";
  if (has("Audio") || has("Multimedia")) return "Audio";
  if (has("USB")) return "USB controller";
  if (has("SATA") || has("Non-Volatile") || has("RAID")) return "Storage";
  return "Other";
}

std::optional<std::string> interface_driver(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto it = entry.find("driver");
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// drivers is null when the record has no interfaces array, and an empty array when no interface
// names a driver. With both texts missing, device is a single space and id a single colon.
json usb_driver_row(const json& u) {
  json drivers = nullptr;
  if (u.is_object())
    if (auto it = u.find("interfaces"); it != u.end() && it->is_array()) {
      std::vector<std::string> names;
      for (const auto& e : *it)
        if (auto d = interface_driver(e)) names.push_back(std::move(*d));
      // unique removes neighbouring duplicates alone, so the sort must come first: usbhid,
      // usb-storage, usbhid becomes usb-storage, usbhid.
      std::sort(names.begin(), names.end());
      names.erase(std::unique(names.begin(), names.end()), names.end());
      drivers = names;
    }
  return json{{"bus", "usb"},
              {"device", text_or_empty(u, "manufacturer") + " " + text_or_empty(u, "product")},
              {"kind", copy_of(u, "kind")},
              {"drivers", std::move(drivers)},
              {"id", text_or_empty(u, "vendor_id") + ":" + text_or_empty(u, "product_id")}};
}

// The raw flags are passed on beside the derived updatable, so a record without "Flags" shows null
// flags and updatable false.
json firmware_device_row(const json& d) {
  return json{{"id", copy_of(d, "DeviceId")},         {"name", copy_of(d, "Name")},
              {"vendor", copy_of(d, "Vendor")},       {"version", copy_of(d, "Version")},
              {"bootloader", copy_of(d, "VersionBootloader")}, {"plugin", copy_of(d, "Plugin")},
              {"flags", copy_of(d, "Flags")},         {"updatable", has_flag(d, "updatable")},
              {"guid", copy_of(d, "Guid")},           {"icons", copy_of(d, "Icons")},
              {"summary", copy_of(d, "Summary")},     {"update_state", copy_of(d, "UpdateState")},
              {"update_error", copy_of(d, "UpdateError")}};
}

// release is the version of the first entry in "Releases"; later entries are ignored, and an empty
// or missing list leaves it null.
json firmware_history_row(const json& h) {
  json release = nullptr;
  json releases = copy_of(h, "Releases");
  if (releases.is_array() && !releases.empty()) release = copy_of(releases[0], "Version");
  return json{{"name", copy_of(h, "Name")},         {"version", copy_of(h, "Version")},
              {"state", copy_of(h, "UpdateState")}, {"error", copy_of(h, "UpdateError")},
              {"created", copy_of(h, "Created")},   {"modified", copy_of(h, "Modified")},
              {"release", std::move(release)},      {"needs_reboot", has_flag(h, "needs-reboot")}};
}

json release_info(const json& l) {
  return json{{"version", copy_of(l, "Version")},         {"summary", copy_of(l, "Summary")},
              {"description", copy_of(l, "Description")}, {"urgency", copy_of(l, "Urgency")},
              {"size", copy_of(l, "Size")},               {"flags", copy_of(l, "Flags")}};
}

// A missing "Releases" stays null, while an empty list stays an empty array, so the two can be
// told apart.
json firmware_update_row(const json& u) {
  json releases = nullptr;
  if (json list = copy_of(u, "Releases"); list.is_array()) {
    releases = json::array();
    for (const auto& l : list) releases.push_back(release_info(l));
  }
  return json{{"id", copy_of(u, "DeviceId")},
              {"name", copy_of(u, "Name")},
              {"current", copy_of(u, "Version")},
              {"releases", std::move(releases)},
              {"flags", copy_of(u, "Flags")}};
}

json fwupd_devices(std::string_view output) {
  json doc = core::json_io::parse_or_null(output);
  // doc is local, so the array is moved out instead of copied.
  if (doc.is_object())
    if (auto it = doc.find("Devices"); it != doc.end() && it->is_array()) return std::move(*it);
  return json::array();
}

// The else-if chain counts a row once at most, even when it has both a failed state and an error.
// The integer 3 and the text "failed" count alike, and with any other state a non-null error is
// enough.
uint64_t failed_history_rows(const json& rows) {
  uint64_t n = 0;
  for (const auto& r : rows) {
    // Operator[] on a const object requires the key to exist, hence the contains test before it.
    const json& state = r.contains("state") ? r["state"] : json(nullptr);
    if ((state.is_number_integer() || state.is_number_unsigned()) && state.get<int64_t>() == 3) ++n;
    else if (state.is_string() && state.get_ref<const std::string&>() == "failed") ++n;
    else if (r.contains("error") && !r["error"].is_null()) ++n;
  }
  return n;
}

// The brace has to be the very first character; a line indented before its brace is kept.
std::string strip_brace_lines(std::string_view text) {
  std::string out;
  for (auto line : core::util::split_lines(text))
    if (!line.starts_with('{')) out.append(line);
  return out;
}

std::optional<PrinterLine> lpstat_device_line(std::string_view line) {
  constexpr std::string_view kLead = "device for ";
  if (!line.starts_with(kLead)) return std::nullopt;
  std::string_view rest = line.substr(kLead.size());
  // The first colon followed by a space ends the queue name, so the colon inside a URI such as
  // "lpd:q1" does not split it. Without a separator the whole rest is the queue and the URI is
  // empty.
  size_t sep = rest.find(": ");
  if (sep == std::string_view::npos) return PrinterLine{std::string(rest), {}};
  return PrinterLine{std::string(rest.substr(0, sep)), std::string(rest.substr(sep + 2))};
}

std::optional<std::string> printer_model(std::string_view out) {
  constexpr std::string_view kMarker = "printer-make-and-model='";
  size_t at = out.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = out.substr(at + kMarker.size());
  // npos is the largest size_t, so min picks whichever end exists, and with neither the rest of
  // the text is taken. The second marker bounds a value whose closing quote is missing.
  size_t end = std::min(rest.find('\''), rest.find(kMarker));
  return std::string(rest.substr(0, end));
}

// The first four characters, status and separator, are cut: "ii  nvidia-x 1" gives "nvidia-x 1".
// An installed line of four characters or fewer still adds an empty string.
std::vector<std::string> installed_nvidia_packages(std::string_view listing) {
  std::vector<std::string> out;
  for (auto line : core::util::split_lines(listing))
    if (software::is_installed_status(line)) out.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view());
  return out;
}

json recommendation_rows(std::string_view list_output, std::string_view recommended_output,
                         const std::unordered_set<std::string>& installed) {
  json rows = json::array();
  // The last piece sets start to size() + 1, which ends the loop; the <= lets text after a final
  // newline come up as an empty piece, which is then skipped.
  for (size_t start = 0; start <= list_output.size();) {
    size_t nl = list_output.find('\n', start);
    std::string_view piece = list_output.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? list_output.size() + 1 : nl + 1;
    if (core::util::trim_view(piece).empty()) continue;
    // The package is what stands before the first comma, or the whole line without one:
    // "nvidia-driver-550, (note)" gives "nvidia-driver-550". The raw field keeps the line
    // untrimmed.
    std::string package = core::util::trim(piece.substr(0, piece.find(',')));
    // This lookup and the next one need package intact, so both come before it is moved into the
    // row.
    bool is_installed = installed.count(package) > 0;
    bool recommended = recommended_output.find(package) != std::string_view::npos;
    rows.push_back(json{{"installed", is_installed},
                        {"package", core::util::repair_utf8(std::move(package))},
                        {"raw", core::util::repair_utf8(piece)},
                        {"recommended", recommended}});
  }
  return rows;
}

}  // namespace drivers

#pragma once
// The small steps the hardware queries apply to what they read: which folder
// entries count, which PCI records are graphics or sound devices, how memory
// serial numbers stay out of replies, and the order of USB device rows.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_fwd.hpp"

namespace hardware {

// ---- folder entries, tested on the entry's file name ----

// hci0 is an adapter; hci0:11 (a connection) is not.
bool is_bluetooth_adapter_entry(std::string_view name);
// 1-1:1.0 is an interface of a USB device folder; power and driver are not.
bool is_usb_interface_entry(std::string_view name);
// thermal_zone0 is a zone; cooling_device0 is not.
bool is_thermal_zone_entry(std::string_view name);

struct FolderEntry {
  std::filesystem::path path;
  std::string name;  // the file name, invalid UTF-8 replaced
};
// The entries of a folder whose names pass `keep`, in name order. A folder
// that cannot be listed gives none; an entry the listing fails on ends it.
std::vector<FolderEntry> folder_entries(const std::filesystem::path& folder, bool (*keep)(std::string_view));

// "mc0: 3 corrected" from an EDAC controller folder's ce_count; nothing when
// the count cannot be read or is empty.
std::optional<std::string> edac_corrected_count(const FolderEntry& entry);
// The memory error line of one entry of /sys/devices/system/edac/mc, if any.
std::optional<std::string> edac_entry_line(const FolderEntry& entry);

// ---- lspci records ----

// Graphics: a text "class" containing "VGA", "3D" or "Display".
bool is_gpu_record(const core::json& record);
// Sound: a text "class" containing "Audio" ("Multimedia" alone is not enough).
bool is_audio_record(const core::json& record);

// ---- memory privacy ----

// A present "serial_number" becomes "(hidden)", whatever it held; nothing is
// added to a record without one.
core::json hide_module_serial(core::json record);
// Whether a line of "dmidecode -t memory" may leave the machine: serial
// numbers and asset tags never do.
bool is_shareable_dmi_line(std::string_view line);

// ---- USB order ----

// Byte order of "bus_path" (1-1.2, 1-10, 1-2, usb1); rows without a text
// bus_path first.
bool usb_row_before(const core::json& a, const core::json& b);
// Stable sort of a JSON array of USB rows by usb_row_before; anything else is
// left alone.
void sort_usb_rows(core::json& rows);

}  // namespace hardware

/*
 * Turns lsblk's JSON into the list of disks and adds what lsblk does not report. devices runs the
 * tool, once more with fewer columns if it refuses PARTN, and hands the parsed output with the
 * swap table to devices_data. That function counts loop devices and passes the other objects to
 * disk_entry, which adds class, temperature and scheduler from the device's fields and sysfs. A
 * missing sysfs file leads to a null field, whereas a failing lsblk leads to an unsupported reply
 * without data.
 */
#include "modules/storage/devices.hpp"

#include <array>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/numbers.hpp"
#include "core/util/text.hpp"

namespace storage {
namespace fs = std::filesystem;
using core::json;

namespace {

// PARTN must keep a comma on both sides, since without_partn searches for ",PARTN,".
constexpr std::string_view kColumns =
    "NAME,PATH,KNAME,TYPE,SIZE,MODEL,VENDOR,SERIAL,REV,TRAN,ROTA,RM,HOTPLUG,FSTYPE,FSVER,LABEL,UUID,"
    "PARTTYPENAME,PARTLABEL,PARTN,MOUNTPOINTS,FSAVAIL,FSUSED,FSSIZE,FSUSE%,PTTYPE,STATE,RO,DISC-MAX,WWN,PKNAME";

std::string text_of(const json& device, const char* key) {
  auto it = device.find(key);
  return it != device.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only the JSON value true counts: older lsblk writes "1" or 1.
bool set(const json& device, const char* key) {
  auto it = device.find(key);
  return it != device.end() && it->is_boolean() && it->get<bool>();
}

// A kernel name is one path component; anything else reads no sysfs file.
bool plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Tells the search what to do next: `none` tries the next folder, `value` ends it with a reading,
// and `stop` ends it without one.
enum class Read { none, value, stop };

// One temp1_input: nothing when missing or blank; a value or the end of the
// search when it holds text.
Read read_temp(const fs::path& file, std::optional<double>& out) {
  auto raw = core::util::read_file(file);
  if (!raw) return Read::none;
  auto t = core::util::trim_view(*raw);
  if (t.empty()) return Read::none;
  auto v = core::util::parse_real(t);
  if (!v) return Read::stop;
  // The file holds thousandths of a degree: 41850 becomes 41.85.
  out = *v / 1000;
  return Read::value;
}

bool starts_hwmon(const fs::directory_entry& e) { return e.path().filename().string().starts_with("hwmon"); }


// Runs lsblk with the given columns through the JSON runner.
core::AppResult<json> run_lsblk(const core::Host& host, std::string_view columns) {
  // With -b lsblk gives sizes in bytes rather than as text such as "1.8T".
  return host.run_json("lsblk", {"-J", "-b", "-o", std::string(columns)});
}

// util-linux before 2.39 has no PARTN column and refuses the whole list.
bool refuses_partn(const core::AppError& e) {
  return e.code == core::ErrorCode::CommandFailed && e.detail &&
         e.detail->find("unknown column: PARTN") != std::string::npos;
}

std::string without_partn(std::string_view columns) {
  std::string out(columns);
  // Removes six characters, the leading comma and the name, and leaves the second comma:
  // "PARTLABEL,PARTN,MOUNTPOINTS" becomes "PARTLABEL,MOUNTPOINTS". The list must contain the
  // column, because erase throws when find returns npos.
  out.erase(out.find(",PARTN,"), 6);
  return out;
}

}  // namespace

// The transport is tested before the name, so the order of the tests matters: a USB disk is
// classed by "usb" whatever it is called. The name prefixes decide only when no transport matched,
// as for "vda" without a "tran".
std::string disk_class(const json& device) {
  std::string tran = text_of(device, "tran");
  std::string name = text_of(device, "name");
  bool rota = set(device, "rota");
  if (tran == "usb") return rota ? "USB HDD" : "USB flash/SSD";
  if (tran == "mmc") return "SD/MMC card";
  if (tran == "ata" || tran == "sas" || tran == "sata") return rota ? "SATA HDD" : "SATA SSD";
  if (tran == "nvme") return "NVMe SSD";
  if (name.starts_with("sr")) return "Optical drive";
  if (name.starts_with("mmcblk")) return "SD/eMMC";
  if (name.starts_with("vd")) return "Virtual disk";
  if (name.starts_with("zram")) return "Compressed RAM (zram)";
  return rota ? "Disk (rotational)" : "Disk";
}

std::optional<double> disk_temperature(const std::string& name, const core::Host& host) {
  if (!plain_name(name)) return std::nullopt;
  fs::path base = name.starts_with("nvme") ? host.path("/sys/class/block") / name / "device"
                                           : host.path("/sys/block") / name / "device";
  std::error_code ec;
  fs::directory_iterator it(base, ec), end;
  if (ec) return std::nullopt;
  std::optional<double> out;
  // The error_code forms are used throughout so that a device removed during the search ends the
  // loop instead of throwing.
  for (; !ec && it != end; it.increment(ec)) {
    if (!starts_hwmon(*it)) continue;
    std::error_code inner_ec;
    fs::directory_iterator inner(it->path(), inner_ec);
    if (inner_ec) return std::nullopt;
    for (; !inner_ec && inner != end; inner.increment(inner_ec)) {
      Read r = read_temp(inner->path() / "temp1_input", out);
      if (r == Read::value) return out;
      if (r == Read::stop) return std::nullopt;
    }
  }
  if (!name.starts_with("nvme")) return std::nullopt;
  // For nvme0n1 this reads below /sys/class/nvme/nvme0. The constructor sets `ec` anew, so an
  // error from the loop above does not carry over.
  fs::directory_iterator ctl(host.path("/sys/class/nvme") / nvme_controller(name), ec);
  for (; !ec && ctl != end; ctl.increment(ec)) {
    if (!starts_hwmon(*ctl)) continue;
    Read r = read_temp(ctl->path() / "temp1_input", out);
    if (r == Read::value) return out;
    if (r == Read::stop) return std::nullopt;
  }
  return std::nullopt;
}

json disk_entry(json device, const core::Host& host) {
  std::string name = text_of(device, "name");
  auto temp = disk_temperature(name, host);
  std::optional<std::string> scheduler;
  // The name becomes part of a path here, so one with a slash or ".." is not looked up.
  if (plain_name(name)) scheduler = core::util::read_trimmed(host.path("/sys/block") / name / "queue/scheduler");
  device["class"] = disk_class(device);
  device["external"] = set(device, "hotplug") || set(device, "rm") || text_of(device, "tran") == "usb";
  // JSON has no infinity or NaN, so such a reading is given as null.
  device["temperature_c"] = temp && std::isfinite(*temp) ? json(*temp) : json(nullptr);
  device["scheduler"] = scheduler ? json(*scheduler) : json(nullptr);
  return device;
}

json devices_data(const json& lsblk, std::string swaps, const core::Host& host) {
  json disks = json::array();
  uint64_t loops = 0;
  // Points into `lsblk` and stays null when there is no device array; the reply then has an empty
  // list of disks.
  const json* list = nullptr;
  if (lsblk.is_object()) {
    auto it = lsblk.find("blockdevices");
    if (it != lsblk.end() && it->is_array()) list = &*it;
  }
  if (list) {
    for (const json& d : *list) {
      // Something other than an object is no device.
      if (!d.is_object()) continue;
      if (text_of(d, "type") == "loop") {
        ++loops;
        continue;
      }
      // disk_entry takes its device by value, so the fields are added to a copy and `lsblk` stays
      // unchanged.
      disks.push_back(disk_entry(d, host));
    }
  }
  return json{{"disks", std::move(disks)},
              {"loop_devices", loops},
              {"swap", core::util::repair_utf8(std::move(swaps))}};
}

core::Envelope devices(const core::Host& host) {
  auto out = run_lsblk(host, kColumns);
  // One retry, and only for this refusal; any other error goes straight into the reply.
  if (!out && refuses_partn(out.error())) out = run_lsblk(host, without_partn(kColumns));
  if (!out) return core::envelope::avail(core::envelope::Status::Unsupported, out.error().message, nullptr);
  std::string swaps = core::util::read_file(host.path("/proc/swaps")).value_or("");
  return core::envelope::ok(devices_data(*out, std::move(swaps), host));
}

std::string nvme_controller(const std::string& name) {
  // In "nvme0n1" the letter is found at 0 and 5, so the first five characters, "nvme0", are
  // returned. A name with fewer than two comes back whole.
  size_t first = name.find('n');
  size_t second = first == std::string::npos ? first : name.find('n', first + 1);
  return second == std::string::npos ? name : name.substr(0, second);
}

}  // namespace storage

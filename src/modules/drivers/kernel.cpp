// Kernel modules, one module's details, this boot's driver errors and the
// compatibility verdict.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/json.hpp"
#include "core/tool_failure.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "modules/drivers/drivers.hpp"
#include "modules/hardware/risk.hpp"
#include "modules/drivers/rows.hpp"
#include "modules/logs/journal.hpp"
#include "modules/hardware/secure_boot.hpp"
#include "modules/software/packages.hpp"

namespace drivers {
namespace fs = std::filesystem;
using core::json;

namespace {

// Reads loaded modules from /proc/modules and sysfs, blacklists from /etc/modprobe.d, one module's
// details from modinfo, and driver errors from the kernel journal. compatibility gathers the
// driver list, the modules, the Secure Boot state and the errors, then lets compat_data draw
// issues from them without touching the host. An unreadable module list or kernel log still gives
// an envelope with the remaining data and a reason. compatibility passes the journal's reason on,
// because an unread log is not the same as a log without firmware errors.
constexpr auto kToolTimeout = std::chrono::seconds(30);
// A modprobe.d file larger than this is no configuration.
constexpr size_t kConfigCap = 1 << 20;

json text_or_null(std::optional<std::string> v) { return v ? json(std::move(*v)) : json(nullptr); }

// Does not check the name: callers must keep out "/", "." and "..", or the path leaves the
// module's folder. module_name gives the kernel's spelling, so virtio-pci is looked up as
// virtio_pci.
fs::path module_dir(const core::Host& host, std::string_view name) {
  return host.path("/sys/module") / hardware::module_name(name);
}

uint64_t kernel_taint(const core::Host& host) {
  auto text = core::util::read_trimmed(host.path("/proc/sys/kernel/tainted"));
  return parse_taint(text ? std::optional<std::string_view>(*text) : std::nullopt);
}

std::optional<std::string> tool_output(const core::Host& host, std::string_view tool,
                                       const std::vector<std::string>& args) {
  auto r = host.run(tool, args, kToolTimeout);
  if (!r || r->code != 0) return std::nullopt;
  return std::move(r->out);
}

}  // namespace

std::optional<std::string> module_version(std::string_view name, const core::Host& host) {
  return core::util::read_trimmed(module_dir(host, name) / "version");
}

json module_row(std::string_view line, const core::Host& host) {
  json row = module_fields(line);
  const std::string name = row["name"];
  row["protected"] = hardware::is_critical_module(name);
  // The name becomes a path component: an empty one would read /sys/module/taint and ".." would
  // read /sys/taint. Such a line keeps its row, with null for both members.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    row["taint"] = nullptr;
    row["version"] = nullptr;
  } else {
    row["taint"] = text_or_null(core::util::read_trimmed(module_dir(host, name) / "taint"));
    row["version"] = text_or_null(module_version(name, host));
  }
  return row;
}

// More than 5 characters means something stands before ".conf", and the test also guards front()
// against an empty name. a.conf passes; a.conf.dpkg-old and .a.conf do not.
bool modprobe_reads(std::string_view name) { return name.size() > 5 && name.front() != '.' && name.ends_with(".conf"); }

json blacklisted_modules(const core::Host& host) {
  json out = json::array();
  std::error_code ec;
  std::vector<fs::path> files;
  // The error_code forms do not throw: a missing folder skips the loop and leaves an empty list.
  for (fs::directory_iterator it(host.path("/etc/modprobe.d"), ec), end; !ec && it != end; it.increment(ec))
    if (modprobe_reads(it->path().filename().string())) files.push_back(it->path());
  // Directory order is unspecified, so sorting keeps the answer the same from call to call.
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    // Only regular files: a FIFO would block the read for ever.
    auto text = core::util::read_regular_file(f, kConfigCap);
    if (!text) continue;
    // A module named in two files is listed twice. Names are repaired because nlohmann's dump by
    // default throws on invalid UTF-8.
    for (auto line : core::util::split_lines(*text))
      if (auto name = blacklisted_module(line)) out.push_back(core::util::repair_utf8(std::move(*name)));
  }
  return out;
}

constexpr std::string_view kModulesUnreadable =
    "The kernel's list of loaded modules (/proc/modules) cannot be read here: the kernel may have no loadable "
    "modules, or this is a container without it.";

core::Envelope modules(const core::Host& host) {
  json mods = json::array();
  auto text = core::util::read_file(host.path("/proc/modules"));
  if (text)
    for (auto line : core::util::split_lines(*text)) mods.push_back(module_row(line, host));
  uint64_t taint = kernel_taint(host);
  // Null means dkms is absent or failed; an empty string means it ran and printed nothing.
  json dkms = nullptr;
  if (host.has_tool("dkms"))
    if (auto out = tool_output(host, "dkms", {"status"})) dkms = std::move(*out);
  json data{{"modules", std::move(mods)},
            {"kernel_tainted", taint},
            {"taint_flags", taint_flags(taint)},
            {"dkms", std::move(dkms)},
            {"blacklisted", blacklisted_modules(host)}};
  // An empty list would read as "no modules loaded".
  if (!text) return core::envelope::avail(core::envelope::Status::Unsupported, kModulesUnreadable, std::move(data));
  return core::envelope::ok(std::move(data));
}


// The name is checked first since it becomes both a modinfo argument and a path under /sys/module.
// A valid name gives an object even when modinfo fails: the filename is then empty, and the
// provider is judged from sysfs or is "Unknown".
json module_details(std::string_view name, bool with_package, const core::Host& host) {
  if (!is_valid_module_name(name)) return nullptr;
  std::vector<std::pair<std::string, std::string>> fields;
  if (auto out = tool_output(host, "modinfo", {std::string(name)})) {
    for (auto line : core::util::split_lines(*out)) {
      // Split at the first colon only, so "parm: debug:Level" gives the key parm and the value
      // debug:Level.
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string key = core::util::trim(line.substr(0, colon));
      // modinfo repeats keys such as alias and parm; the first value is kept.
      if (std::none_of(fields.begin(), fields.end(), [&](const auto& f) { return f.first == key; }))
        fields.emplace_back(std::move(key), core::util::trim(line.substr(colon + 1)));
    }
  }
  auto field = [&](std::string_view key) -> std::optional<std::string> {
    for (const auto& f : fields)
      if (f.first == key) return f.second;
    return std::nullopt;
  };
  const std::string filename = field("filename").value_or("");
  json package = nullptr;
  // Only a real path can belong to a package, so "(builtin)" and an empty filename do not reach
  // dpkg.
  if (with_package && filename.starts_with('/'))
    if (auto out = tool_output(host, "dpkg", {"-S", filename})) {
      auto lines = core::util::split_lines(*out);
      // dpkg answers "package: /path", so the text before the first colon is the package; further
      // lines are ignored.
      if (!lines.empty()) package = std::string(lines[0].substr(0, lines[0].find(':')));
    }
  const std::string suffix = package.is_string() ? " \u00b7 " + package.get<std::string>() : "";
  std::string provider;
  std::error_code ec;
  // The first match wins. A path in a dkms folder counts as DKMS even if it also contains
  // /kernel/, and "Out-of-tree" is left for paths that match none of the tests.
  if (filename == "(builtin)") provider = "Linux kernel (built-in)";
  // Unknown to modinfo but in /sys/module: built in, unless it has a use
  // count, which only a loadable module has.
  else if (filename.empty() && fs::exists(fs::symlink_status(module_dir(host, name), ec)) &&
           !fs::exists(fs::symlink_status(module_dir(host, name) / "refcnt", ec)))
    provider = "Linux kernel (built-in)";
  else if (filename.find("/updates/dkms/") != std::string::npos || filename.find("/dkms/") != std::string::npos)
    provider = "Third-party (DKMS)" + suffix;
  else if (filename.find("/kernel/") != std::string::npos) provider = "Linux kernel (Ubuntu)" + suffix;
  else if (filename.empty()) provider = "Unknown";
  else provider = "Out-of-tree" + suffix;
  auto version = field("version");
  if (!version) version = module_version(name, host);
  return json{{"name", std::string(name)},
              {"provider", provider},
              {"package", std::move(package)},
              {"filename", filename},
              {"author", text_or_null(field("author"))},
              {"license", text_or_null(field("license"))},
              {"description", text_or_null(field("description"))},
              {"signer", text_or_null(field("signer"))},
              {"version", text_or_null(std::move(version))},
              {"vermagic", text_or_null(field("vermagic"))}};
}

core::Envelope module_info(const core::Host& host, std::string_view name) {
  json details = module_details(name, true, host);
  if (details.is_null())
    return core::envelope::avail(core::envelope::Status::Unsupported, "Invalid module name", nullptr);
  return core::envelope::ok(std::move(details));
}

core::Envelope errors(const core::Host& host) {
  json all = json::array();
  const std::vector<std::string> common = {"-k", "-b", "-q", "--no-pager", "-o", "json"};
  // Two questions to the same kernel log of this boot: up to 300 entries of priority 3 (error) or
  // worse, then messages of any priority that match the pattern, because a failed firmware load
  // can be logged below error level.
  auto first = common;
  first.insert(first.end(), {"-p", "3", "-n", "300"});
  auto second = common;
  second.insert(second.end(),
                {"-g", "firmware: failed|Direct firmware load|failed to load|probe .* failed|timed out|not supported"});
  std::optional<core::AppError> unread;
  for (const auto& args : {first, second}) {
    auto run = host.run("journalctl", args, kToolTimeout);
    auto text = logs::journal_answer(host, run);
    if (!text) {
      // One unread query is enough to make the whole answer Partial. The other is still tried, and
      // the last failure supplies the reason.
      unread = text.error();
      continue;
    }
    for (auto& r : logs::journal_entries(*text)) all.push_back(std::move(r));
  }
  json errors = json::array();
  for (auto& r : all) {
    // Only neighbours are compared, after the entries of both queries are joined: A, A, B, A
    // becomes A, B, A.
    const json message = r.value("message", json(nullptr));
    if (!errors.empty() && errors.back().value("message", json(nullptr)) == message) continue;
    errors.push_back(std::move(r));
  }
  json data{{"errors", std::move(errors)}, {"taint", taint_flags(kernel_taint(host))}};
  // No error read is news only where the kernel log was read.
  if (unread) {
    // Entries the other query may have found are dropped too; null says unknown where an empty
    // array would say none. The taint flags stay.
    data["errors"] = nullptr;
    return core::envelope::avail(core::envelope::Status::Partial,
                                 "Kernel log not readable: " + core::envelope::reason_with_details(*unread), std::move(data));
  }
  return core::envelope::ok(std::move(data));
}


// Works on its arguments alone. Members that are absent or of another type raise no issue and no
// exception, so the data of a failed reading can be passed as null.
json compat_data(const json& list, const json& modules, const json& secure_boot, const json& errors,
                 std::optional<std::string> kernel, bool hwe) {
  auto member = [](const json& obj, const char* key) -> const json* {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
  };
  auto text_of = [](const json* v) { return v && v->is_string() ? v->get<std::string>() : std::string(); };
  json issues = json::array();
  if (const json* pci = member(list, "pci"); pci && pci->is_array())
    for (const auto& row : *pci) {
      const json* missing = member(row, "missing");
      // The list's own reading of a device without a driver, so both tabs agree.
      if (!missing || !missing->is_boolean() || !missing->get<bool>()) continue;
      issues.push_back(json{{"severity", "warning"},
                            {"device", text_of(member(row, "vendor")) + " " + text_of(member(row, "device"))},
                            {"issue", "No kernel driver bound"},
                            {"advice", "Check 'Additional Drivers' recommendations or a newer HWE kernel."}});
    }
  if (const json* flags = member(modules, "taint_flags"); flags && flags->is_array() && !flags->empty())
    issues.push_back(json{{"severity", "info"},
                          {"device", "kernel"},
                          {"issue", "Kernel tainted: " + core::json_io::dump_compact(*flags)},
                          {"advice",
                           "Out-of-tree/proprietary modules (e.g. NVIDIA, VirtualBox) taint the kernel; this is "
                           "expected when they are installed."}});
  // Both conditions are needed: Secure Boot enabled and at least one proprietary GPU package. An
  // unknown state adds nothing.
  const json* gpu = member(list, "proprietary_gpu_packages");
  if (text_of(member(secure_boot, "state")) == "enabled" && gpu && gpu->is_array() && !gpu->empty())
    issues.push_back(json{{"severity", "info"},
                          {"device", "GPU"},
                          {"issue", "Secure Boot with DKMS drivers"},
                          {"advice", "DKMS modules must be signed with an enrolled MOK key."}});
  // One issue stands for all matching entries: three of them give "3 firmware load errors this
  // boot". Null errors count as 0, which is why compatibility must report the unread log itself.
  size_t firmware = 0;
  if (const json* entries = member(errors, "errors"); entries && entries->is_array())
    for (const auto& e : *entries)
      if (text_of(member(e, "message")).find("firmware") != std::string::npos) ++firmware;
  if (firmware > 0)
    issues.push_back(json{{"severity", "warning"},
                          {"device", "firmware"},
                          {"issue", fmt::format("{} firmware load errors this boot", firmware)},
                          {"advice", "Install/upgrade the linux-firmware package."}});
  // Must be set before issues is moved. Info entries count too, so a tainted kernel alone leaves
  // the summary empty.
  std::string summary = issues.empty() ? "All detected hardware has a working driver." : "";
  return json{{"issues", std::move(issues)},
              {"kernel", text_or_null(std::move(kernel))},
              {"hwe", hwe},
              {"summary", std::move(summary)},
              {"rollback",
               "Driver rollback: proprietary drivers are switched by installing a different version package (e.g. "
               "nvidia-driver-535 \u2192 550) via Software; kernel drivers roll back by booting the previous kernel "
               "from GRUB 'Advanced options'."}};
}

core::Envelope compatibility(const core::Host& host) {
  json list = drivers(host).value["data"];
  json mods = modules(host).value["data"];
  json secure = hardware::secure_boot_state(host);
  const json errors_reply = errors(host).value;
  json errs = errors_reply["data"];
  auto kernel = core::util::read_trimmed(host.path("/proc/sys/kernel/osrelease"));
  bool hwe = false;
  // One installed package with this prefix, such as linux-generic-hwe-22.04, is enough.
  for (const auto& name : software::installed_package_names(host))
    if (name.starts_with("linux-generic-hwe")) hwe = true;
  json data = compat_data(list, mods, secure, errs, std::move(kernel), hwe);
  // Firmware load errors come from the kernel log: unread, they are unknown.
  const json& why = errors_reply["_availability"]["reason"];
  // errors sets null only when the log was unread; after a good reading it is an array, empty or
  // not, and the verdict is ok.
  if (errs["errors"].is_null() && why.is_string())
    return core::envelope::avail(core::envelope::Status::Partial, why.get<std::string>(), std::move(data));
  return core::envelope::ok(std::move(data));
}


}  // namespace drivers

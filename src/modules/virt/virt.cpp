/*
 * Describes virtual machines and the host's support for them by running virsh, VBoxManage and
 * vmrun and reading files under /proc, /sys and /dev. The query functions collect a tool's text
 * through output_of and hand it to small parsers that touch nothing but their input. A tool that
 * fails mostly leaves an empty value in its place, so one failure does not lose the rest of the
 * answer. vms covers all three products, while vm_details looks at a single libvirt domain and
 * capabilities at the host itself.
 */
#include "modules/virt/virt.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "modules/system/overview.hpp"

namespace virt {
namespace {

using core::json;
namespace fs = std::filesystem;

constexpr std::chrono::seconds kVirtTimeout{30};
// vms asks both connections in this order; vm_details uses only the system one.
constexpr const char* kConnections[] = {"qemu:///system", "qemu:///session"};
constexpr const char* kConsole =
    "Open the graphical console with virt-manager or 'virt-viewer'. Creating new VMs is done in virt-manager "
    "(guided), which validates ISO, disk and network choices.";

// The standard output of a tool; absent when it could not run or failed.
std::optional<std::string> output_of(const core::Host& host, std::string_view program,
                                     const std::vector<std::string>& args) {
  auto r = host.run(program, args, kVirtTimeout);
  if (!r || r->code != 0) return std::nullopt;
  return std::move(r->out);
}

// The line must hold at least one quote, which both callers check first. Without a closing quote
// the rest of the line is taken.
std::string between_quotes(std::string_view line) {
  size_t first = line.find('"');
  size_t second = line.find('"', first + 1);
  return std::string(
      line.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
}

// An unreadable file gives empty text, so searches in it simply find nothing.
std::string file_text(const fs::path& p) {
  auto text = core::util::read_file(p);
  return text ? std::move(*text) : std::string();
}

}  // namespace

// For example "CPU time: 12.3s" becomes "cpu_time": "12.3s". Splitting at the first colon keeps
// later colons in the value.
json dominfo_fields(std::string_view text) {
  json out = json::object();
  for (auto line : core::util::split_lines(text)) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string key = core::util::trim(line.substr(0, colon));
    for (char& c : key) {
      // Plain ASCII arithmetic, so the keys do not depend on the locale.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c == ' ') c = '_';
    }
    out[key] = core::util::trim(line.substr(colon + 1));
  }
  return out;
}

std::vector<std::string> filled_lines(std::string_view text) {
  std::vector<std::string> out;
  for (auto line : core::util::split_lines(text))
    if (!core::util::trim_view(line).empty()) out.emplace_back(line);
  return out;
}

std::vector<std::string> virtualbox_names(std::string_view runningvms) {
  std::vector<std::string> out;
  for (auto line : core::util::split_lines(runningvms))
    if (line.find('"') != std::string_view::npos) out.push_back(between_quotes(line));
  return out;
}

// A line such as "web" {12ab} gives name web and uuid 12ab. Both the name and the running list
// come from between_quotes, so the two compare letter for letter.
json virtualbox_rows(std::string_view vms, const std::vector<std::string>& running) {
  json rows = json::array();
  for (auto line : core::util::split_lines(vms)) {
    if (line.find('"') == std::string_view::npos) continue;
    std::string name = between_quotes(line);
    std::string_view uuid = line;
    // The last brace is searched for because a machine's name may itself contain one. With no
    // brace at all, the whole line stands as the uuid.
    if (size_t brace = line.rfind('{'); brace != std::string_view::npos) uuid = line.substr(brace + 1);
    while (uuid.ends_with('}')) uuid.remove_suffix(1);
    // Must be worked out before the next line moves name away.
    const bool on = std::find(running.begin(), running.end(), name) != running.end();
    rows.push_back({{"name", std::move(name)}, {"uuid", std::string(uuid)}, {"running", on}});
  }
  return rows;
}

json vmware_rows(std::string_view list) {
  json rows = json::array();
  auto lines = core::util::split_lines(list);
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string vmx = core::util::trim(lines[i]);
    if (!vmx.empty()) rows.push_back({{"vmx", std::move(vmx)}, {"running", true}});
  }
  return rows;
}

bool valid_vm_name(std::string_view name) {
  auto ok = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
  };
  // The empty test also guards front() below, which is undefined on an empty view.
  if (name.empty() || name.size() > 64) return false;
  if (name.front() == '_' || name.front() == '.' || name.front() == '-') return false;
  return std::all_of(name.begin(), name.end(), ok);
}

// null means not installed, while [] means installed but with nothing listed or the command
// failed. The lines stay raw here; virtualbox() is the query that splits them into fields.
json virtualbox_lines(const core::Host& host) {
  if (!host.has_tool("VBoxManage")) return nullptr;
  json lines = json::array();
  if (auto out = output_of(host, "VBoxManage", {"list", "vms"}))
    for (auto line : core::util::split_lines(*out)) lines.push_back(std::string(line));
  return lines;
}

json vmware_running(const core::Host& host) {
  if (!host.has_tool("vmrun")) return nullptr;
  auto out = output_of(host, "vmrun", {"list"});
  // A failed run gives [], keeping null for a missing vmrun.
  return out ? vmware_rows(*out) : json::array();
}

core::Envelope vms(const core::Host& host) {
  // Both are read before the virsh test so that the MissingDependency answer can still carry them.
  json virtualbox = virtualbox_lines(host);
  json vmware = vmware_running(host);
  if (!host.has_tool("virsh"))
    return core::envelope::avail(core::envelope::Status::MissingDependency,
                                 "libvirt is not installed (sudo apt install libvirt-daemon-system libvirt-clients).",
                                 {{"virtualbox", std::move(virtualbox)}, {"vmware", std::move(vmware)}});
  json libvirt = json::array();
  for (const char* uri : kConnections) {
    auto names = output_of(host, "virsh", {"-c", uri, "list", "--all", "--name"});
    // A connection that cannot be listed is skipped, and the other one still contributes its
    // machines.
    if (!names) continue;
    // Each name costs two further virsh runs. A name present on both connections gives two rows,
    // told apart by "uri".
    for (auto& name : filled_lines(*names)) {
      auto info = output_of(host, "virsh", {"-c", uri, "dominfo", name});
      auto snaps = output_of(host, "virsh", {"-c", uri, "snapshot-list", "--name", name});
      json snapshots = json::array();
      if (snaps)
        for (auto& s : filled_lines(*snaps)) snapshots.push_back(std::move(s));
      // A machine whose details could not be read keeps its row, with {} for info and [] for
      // snapshots.
      libvirt.push_back({{"name", name},
                         {"uri", uri},
                         {"info", info ? dominfo_fields(*info) : json::object()},
                         {"snapshots", std::move(snapshots)}});
    }
  }
  return core::envelope::ok(
      {{"libvirt", std::move(libvirt)}, {"virtualbox", std::move(virtualbox)}, {"vmware", std::move(vmware)}});
}

core::Envelope vm_details(const core::Host& host, std::string_view name) {
  // The name is judged before anything else: a refused name runs nothing
  // and gives the same answer whether or not virsh is installed.
  if (!valid_vm_name(name))
    return core::envelope::avail(core::envelope::Status::Unsupported, "Invalid VM name", nullptr);
  if (!host.has_tool("virsh")) return core::envelope::missing("virsh");
  const std::string n(name);
  auto text = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-c", "qemu:///system"});
    auto out = output_of(host, "virsh", args);
    return out ? std::move(*out) : std::string();
  };
  json data = {{"dominfo", text({"dominfo", n})},    {"disks", text({"domblklist", n, "--details"})},
               {"networks", text({"domiflist", n})}, {"stats", text({"domstats", n})},
               {"vnc", text({"domdisplay", n})},     {"console", kConsole}};
  return core::envelope::ok(std::move(data));
}

core::Envelope virtualbox(const core::Host& host) {
  if (!host.has_tool("VBoxManage")) return core::envelope::missing("VBoxManage");
  auto running = output_of(host, "VBoxManage", {"list", "runningvms"});
  // If the running list cannot be read, the names are empty and each machine shows running false.
  auto names = running ? virtualbox_names(*running) : std::vector<std::string>{};
  auto list = output_of(host, "VBoxManage", {"list", "vms"});
  return core::envelope::ok(list ? virtualbox_rows(*list, names) : json::array());
}

json capabilities(const core::Host& host) {
  const std::string cpuinfo = file_text(host.path("/proc/cpuinfo"));
  // The leading blank ties the match to the start of a word in the blank-separated flags line.
  const bool vmx = cpuinfo.find(" vmx") != std::string::npos;
  const bool svm = cpuinfo.find(" svm") != std::string::npos;
  const fs::path kvm = host.path("/dev/kvm");
  struct stat st {};
  const bool kvm_device = ::stat(kvm.c_str(), &st) == 0;
  bool kvm_access = false;
  // Opening for read and write tests the real right of this process, which existence alone does
  // not show. The descriptor is closed at once.
  if (int fd = ::open(kvm.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); fd >= 0) {
    kvm_access = true;
    ::close(fd);
  }
  // Stays null when neither module's parameter can be read; Intel's value wins if both can.
  json nested;
  auto intel = core::util::read_trimmed(host.path("/sys/module/kvm_intel/parameters/nested"));
  auto amd = core::util::read_trimmed(host.path("/sys/module/kvm_amd/parameters/nested"));
  if (intel)
    nested = *intel;
  else if (amd)
    nested = *amd;
  uint64_t groups = 0;
  std::error_code ec;
  // The error_code forms do not throw on filesystem errors: a missing folder gives 0, and an error
  // midway ends the count with what was found so far.
  for (fs::directory_iterator it(host.path("/sys/kernel/iommu_groups"), ec), end; !ec && it != end; it.increment(ec))
    ++groups;
  const std::string inside = modules::system::virtualization(host);
  const bool libvirt = host.has_tool("virsh");

  json diagnostics = json::array();
  // The first two messages exclude each other: without a CPU flag, a missing /dev/kvm is not
  // reported separately. With vmx set and no device, only the second appears.
  if (!vmx && !svm)
    diagnostics.push_back("CPU virtualization extensions (VT-x/AMD-V) not visible — enable them in UEFI/BIOS setup.");
  else if (!kvm_device)
    diagnostics.push_back(
        "CPU supports virtualization but /dev/kvm is missing — load kvm_intel/kvm_amd or enable VT-x in firmware.");
  // Given only when the device exists, since a missing one cannot be opened either.
  if (kvm_device && !kvm_access) diagnostics.push_back("No permission on /dev/kvm — add your user to the 'kvm' group.");
  if (!libvirt)
    diagnostics.push_back("libvirt is not installed (sudo apt install qemu-kvm libvirt-daemon-system virt-manager).");

  return {{"cpu_flag", vmx   ? "vmx (Intel VT-x)"
                       : svm ? "svm (AMD-V)"
                             : "none"},
          {"kvm_device", kvm_device},
          {"kvm_access", kvm_access},
          {"nested", std::move(nested)},
          {"iommu_groups", groups},
          {"running_inside", std::move(inside)},
          {"libvirt", libvirt},
          {"qemu", host.has_tool("qemu-system-x86_64")},
          {"virt_manager", host.has_tool("virt-manager")},
          {"virtualbox", host.has_tool("VBoxManage")},
          {"lxd", host.has_tool("lxc")},
          {"multipass", host.has_tool("multipass")},
          {"podman", host.has_tool("podman")},
          {"diagnostics", std::move(diagnostics)}};
}

core::Envelope virt_caps(const core::Host& host) { return core::envelope::ok(capabilities(host)); }

}  // namespace virt

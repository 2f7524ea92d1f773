/*
 * Probes the host and words what it finds as rows, and gives a verdict on the OS release. For a
 * program row, detect asks for the program first; only a row found available goes on to
 * silent_service and, for docker, to a socket probe, either of which can replace its status and
 * reason. The last three rows rest on the filesystem alone. Paths go through host.path, so another
 * root is probed in the same way. No result is kept between calls. os_support_from judges text
 * handed to it, and os_support feeds it the host's own file.
 */
#include "core/caps.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <optional>
#include <cstdlib>
#include <string>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "core/util/unix_socket.hpp"

namespace core::caps {
namespace {

// The views point at string literals, which outlive any row. The program looked up need not match
// the id: "traceroute" is found through tracepath and "apparmor" through aa-status.
struct Row {
  std::string_view id, name, program, features;
};

// Rows come out in this order, followed by kvm, battery and uefi. The ids systemd, journald,
// busctl and docker are compared as text further down, so renaming one here alone would silently
// switch off its extra probe.
constexpr Row kPrograms[] = {
    {"systemd", "systemd / systemctl", "systemctl", "Services, timers, boot analysis"},
    {"journald", "journald", "journalctl", "Logs"},
    {"busctl", "D-Bus (busctl)", "busctl", "hostnamed, timedated, logind, UPower, power profiles"},
    {"pkexec", "PolicyKit (pkexec)", "pkexec", "Privileged operations"},
    {"apt", "APT", "apt-get", "Packages, updates"},
    {"snap", "Snap", "snap", "Snap packages"},
    {"flatpak", "Flatpak", "flatpak", "Flatpak apps"},
    {"lsblk", "lsblk", "lsblk", "Storage inventory"},
    {"udisks", "UDisks2", "udisksctl", "Mount/unmount/eject"},
    {"smartctl", "smartmontools", "smartctl", "SMART health"},
    {"nvme", "nvme-cli", "nvme", "NVMe health"},
    {"parted", "GNU parted", "parted", "Partition management"},
    {"cryptsetup", "cryptsetup", "cryptsetup", "LUKS management"},
    {"fwupd", "fwupd / LVFS", "fwupdmgr", "Firmware updates"},
    {"ubuntu-drivers", "ubuntu-drivers", "ubuntu-drivers", "Driver recommendations"},
    {"ufw", "UFW firewall", "ufw", "Firewall"},
    {"apparmor", "AppArmor utils", "aa-status", "AppArmor"},
    {"nm", "NetworkManager", "nmcli", "Wi-Fi, Ethernet, VPN, DNS"},
    {"bluez", "BlueZ", "bluetoothctl", "Bluetooth"},
    {"pipewire", "PipeWire / WirePlumber", "wpctl", "Audio"},
    {"cups", "CUPS", "lpstat", "Printers"},
    {"sensors", "lm-sensors", "sensors", "Fan/temperature sensors"},
    {"upower", "UPower", "upower", "Battery"},
    {"ppd", "power-profiles-daemon", "powerprofilesctl", "Power profiles"},
    {"lspci", "pciutils", "lspci", "PCI devices"},
    {"lsusb", "usbutils", "lsusb", "USB devices"},
    {"dmidecode", "dmidecode", "dmidecode", "RAM modules (needs admin)"},
    {"docker", "Docker", "docker", "Containers"},
    {"podman", "Podman", "podman", "Containers"},
    {"virsh", "libvirt", "virsh", "Virtual machines"},
    {"restic", "Restic", "restic", "Encrypted incremental backups"},
    {"borg", "BorgBackup", "borg", "Encrypted incremental backups"},
    {"timeshift", "Timeshift", "timeshift", "System snapshots"},
    {"rsync", "rsync", "rsync", "File backups"},
    {"tar", "tar", "tar", "Archive backups"},
    {"traceroute", "traceroute", "tracepath", "Traceroute"},
    {"python3", "Python 3", "python3", "Diagnostics engine"},
    {"mokutil", "mokutil", "mokutil", "Secure Boot status"},
};

// Decides a row by whether stat succeeds on the path. The kind of file is not looked at, and a
// stat that fails for another reason, such as a folder that may not be searched, also reads as
// absent.
Capability path_row(const Host& host, std::string_view id, std::string_view name, std::string_view path,
                    std::string_view present, std::string_view absent, std::string_view features) {
  struct stat st;
  bool exists = ::stat(host.path(path).c_str(), &st) == 0;
  return Capability{std::string(id), std::string(name), exists ? "available" : "unsupported",
                    std::string(exists ? present : absent), std::nullopt, std::string(features)};
}

// Whether a Unix socket under the host's root takes a connection now.
bool socket_answers(const Host& host, std::string_view path) {
  int err = 0;
  // Connecting proves more than finding the file: a socket left behind by a dead daemon still
  // exists but refuses. The error number is dropped, since the answer here is just yes or no.
  int fd = util::unix_connect(host.path(path).string(), err);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// stat follows symbolic links, so a link that leads nowhere counts as absent.
bool exists(const Host& host, std::string_view path) {
  struct stat st;
  return ::stat(host.path(path).c_str(), &st) == 0;
}

// Mains adapters are listed in the same folder, so it is the type file that decides, not the
// presence of entries. A folder that cannot be opened means no battery.
bool has_battery(const Host& host) {
  const auto folder = host.path("/sys/class/power_supply");
  DIR* d = ::opendir(folder.c_str());
  if (!d) return false;
  bool found = false;
  while (struct dirent* de = ::readdir(d)) {
    if (de->d_name[0] == '.') continue;
    // An entry whose type cannot be read is passed over, and the search goes on.
    auto t = util::read_trimmed(folder / de->d_name / "type");
    if (t && *t == "Battery") {
      found = true;
      // Leaves the loop instead of returning, so that the folder is still closed below.
      break;
    }
  }
  ::closedir(d);
  return found;
}

// A release number as a 32-bit float: decimal only, one optional sign, no
// blanks and no hexadecimal. strtof would also follow the user's locale (the
// window toolkit sets it), reading "24.04" as 24 under a decimal comma.
std::optional<float> parse_release(std::string_view text) {
  // from_chars accepts a minus but no plus, so a single plus is dropped by hand. Without the inner
  // check "+-24" would then be read as -24.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  float v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text has to be a number: "24.04.1" stops at the second dot and gives nothing, rather
  // than passing as 24.04.
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too large is infinity, too small is zero, as a float reader rounds them.
    double d = 0;
    // from_chars leaves v alone when the number does not fit, whether too large or too small, so
    // the text is read again with a wider range. "1e39" fits a double and is narrowed afterwards;
    // "1e400" fits neither and gives nothing.
    auto [dend, dec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (dend != text.data() + text.size() || dec != std::errc()) return std::nullopt;
    return static_cast<float>(d);
  }
  if (ec != std::errc()) return std::nullopt;
  return v;
}

}  // namespace

// Does not check that the program is installed; detect calls it only for rows already available.
// For other ids nothing comes back, which means no objection, not that a service was seen running.
// The reasons are literals, so the views stay valid after the call.
std::optional<std::string_view> silent_service(const Host& host, std::string_view id) {
  if (id == "systemd") {
    struct stat st;
    // How systemd itself tells that it booted the machine.
    if (::stat(host.path("/run/systemd/system").c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return "this system was not started by systemd";
  } else if (id == "journald") {
    // The journal's socket takes datagrams, so its presence is the sign used; the bus below has to
    // accept a connection.
    if (!exists(host, "/run/systemd/journal/socket")) return "journald is not running";
  } else if (id == "busctl") {
    if (!socket_answers(host, "/run/dbus/system_bus_socket")) return "no D-Bus system bus answers";
  }
  return std::nullopt;
}

// The install key is written even without a hint, as null, so each row has the same six keys.
json Capability::to_json() const {
  return json{{"id", id},         {"name", name},
              {"status", status}, {"reason", reason},
              {"install", install ? json(*install) : json()}, {"features", features}};
}

std::vector<Capability> detect(const Host& host) {
  std::vector<Capability> rows;
  // 38 programs and the three rows added after the loop. A stale number would cost a reallocation,
  // nothing more.
  rows.reserve(41);
  // The hints name packages of the release the host runs.
  const auto os_release = util::read_file(host.path("/etc/os-release"));
  // Picks the package names for the hints below. An unreadable file leaves it empty, and detection
  // goes on.
  const std::string distro = os_release ? os_release_value(*os_release, "ID") : std::string();
  for (const auto& r : kPrograms) {
    Capability c{std::string(r.id), std::string(r.name), "", "", std::nullopt,
                 std::string(r.features)};
    if (host.has_tool(r.program)) {
      c.status = "available";
      c.reason = fmt::format("{} found", r.program);
    } else {
      c.status = "missing_dependency";
      c.reason = fmt::format("{} not installed", r.program);
      // An empty name means there is no package to offer. The status set above is then replaced,
      // so a row that stays "missing_dependency" has an install hint.
      const std::string_view package = exec::pkg_for(r.program, distro);
      if (!package.empty()) {
        c.install = fmt::format("sudo apt install {}", package);
      } else {
        // Nothing to install here: the row says what this release lacks.
        c.status = "unsupported";
        c.reason = fmt::format("{} not installed; {}", r.program, exec::no_package_text(r.program, distro));
      }
    }
    if (c.status == "available")
      if (auto silent = silent_service(host, c.id)) {
        // The program is there but has nothing to talk to. The install hint stays empty, as
        // installing it again would not help.
        c.status = "unsupported";
        c.reason = fmt::format("{} found, but {}", r.program, *silent);
      }
    // An installed client says nothing about the daemon, so its socket is tried. A connection
    // leaves the row available, a refused permission means this user may not use the socket, and
    // other errors, such as no socket file or no listener, count as a stopped daemon.
    if (c.id == "docker" && c.status == "available") {
      int err = 0;
      int fd = util::unix_connect(host.path("/var/run/docker.sock").string(), err);
      if (fd >= 0) {
        ::close(fd);
      } else if (err == EACCES || err == EPERM) {
        c.status = "permission_required";
        c.reason = "add your user to the 'docker' group";
      } else {
        c.status = "partial";
        c.reason = "Docker CLI installed but daemon not running";
      }
    }
    rows.push_back(std::move(c));
  }
  rows.push_back(path_row(host, "kvm", "KVM", "/dev/kvm", "/dev/kvm present",
                          "/dev/kvm missing (virtualization disabled or unsupported)", "Virtualization"));
  bool bat = has_battery(host);
  rows.push_back(Capability{"battery", "Battery", bat ? "available" : "unsupported",
                            bat ? "power_supply class present" : "no battery detected (desktop or VM)",
                            std::nullopt, "Battery"});
  rows.push_back(path_row(host, "uefi", "UEFI firmware", "/sys/firmware/efi", "booted in UEFI mode", "legacy BIOS boot",
                          "Secure Boot, EFI"));
  return rows;
}

json detect_json(const Host& host) {
  json out = json::array();
  for (const auto& c : detect(host)) out.push_back(c.to_json());
  return out;
}

// The first matching line wins, and a missing key gives the same empty text as an empty value.
// VERSION_ID="24.04" yields 24.04 without its quotes.
std::string os_release_value(std::string_view text, std::string_view key) {
  for (std::string_view line : util::split_lines(text)) {
    // The length test comes first so that reading the character after the key stays in bounds.
    // Requiring "=" there keeps ID from matching ID_LIKE=debian.
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
      std::string_view v = line.substr(key.size() + 1);
      while (!v.empty() && v.front() == '"') v.remove_prefix(1);
      while (!v.empty() && v.back() == '"') v.remove_suffix(1);
      return std::string(v);
    }
  }
  return "";
}

// Only an id of "ubuntu" has its version compared; "22.04" fails, "24.10" passes, and text that is
// no number fails. Debian 12 gets a message of its own while supported stays false. The session
// fields and the root flag come from the host, not from the text.
json os_support_from(std::string_view text, const Host& host) {
  std::string id = os_release_value(text, "ID");
  std::string version = os_release_value(text, "VERSION_ID");
  bool supported = false;
  if (id == "ubuntu") {
    auto v = parse_release(version);
    // Both sides must be floats. 24.04f is really a little above 24.04 (about 24.0400009), so a
    // double holding 24.04 would compare as smaller and the release 24.04 itself would fail.
    supported = v && *v >= 24.04f;
  }
  std::string message;
  if (supported)
    message = "Supported Ubuntu release";
  else if (id == "ubuntu")
    message = fmt::format("Ubuntu {} is older than the supported 24.04 LTS; some features may not work",
                          version);
  else if (id == "debian" && version == "12")
    // The one other release it is built and tested on.
    message =
        "Debian 12 is not Ubuntu, which Zerlap Orvan is made for; it runs and is tested here, and each feature "
        "that needs what Debian lacks says it is unavailable";
  else
    message = fmt::format("'{}' is not Ubuntu; features are detected individually and may be unavailable",
                          id);
  // Session variables that are not set are written as empty strings, not null.
  return json{{"id", id},
              {"version", version},
              {"pretty", os_release_value(text, "PRETTY_NAME")},
              {"codename", os_release_value(text, "VERSION_CODENAME")},
              {"supported", supported},
              {"message", message},
              {"session_type", host.env_text("XDG_SESSION_TYPE").value_or("")},
              {"desktop", host.env_text("XDG_CURRENT_DESKTOP").value_or("")},
              {"running_as_root", host.as_root()}};
}

// An unreadable file is judged as empty text, so the caller gets an unsupported verdict with empty
// fields instead of an error.
json os_support(const Host& host) {
  auto text = util::read_file(host.path("/etc/os-release"));
  return os_support_from(text ? std::string_view(*text) : std::string_view(), host);
}

}  // namespace core::caps

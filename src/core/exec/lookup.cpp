/*
 * Finds the file of a tool by name and, for a tool that is missing, names the package that
 * provides it. A bare name is searched for in a fixed list of system folders, or in the list of a
 * live ScopedToolFolders, which swaps one shared pointer under a mutex. A name with a slash is
 * taken as a path and skips the folders. Package names come from two tables: the rows for one
 * release are asked before the general ones, with the distribution read from os-release when the
 * caller gives none.
 */
#include <sys/stat.h>

#include <array>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include <fmt/core.h>

#include "core/caps.hpp"
#include "core/exec.hpp"
#include "core/host.hpp"
#include "core/util/descriptors.hpp"

namespace core::exec {
namespace {
// Searched in this order and the first match wins, so a tool in /usr/local/bin hides one of the
// same name in /usr/bin. The PATH variable plays no part.
constexpr std::array<std::string_view, 7> kSystemFolders = {
    "/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin", "/snap/bin",
};

// Command on the left, package on the right. The search is linear and exact, and several commands
// may share one package.
constexpr std::pair<std::string_view, std::string_view> kPackages[] = {
    {"libcurl4", "libcurl4"},
    {"apt-get", "apt"},
    {"tar", "tar"},
    {"ufw", "ufw"},
    {"lpq", "cups-client"},
    {"dig", "bind9-dnsutils"},
    {"fio", "fio"},
    {"nvme", "nvme-cli"},
    {"borg", "borgbackup"},
    {"snap", "snapd"},
    {"nmcli", "network-manager"},
    {"wpctl", "wireplumber"},
    {"virsh", "libvirt-clients"},
    {"lspci", "pciutils"},
    {"lsusb", "usbutils"},
    {"rsync", "rsync"},
    {"lpstat", "cups-client"},
    {"cancel", "cups-client"},
    {"docker", "docker.io"},
    {"podman", "podman"},
    {"restic", "restic"},
    {"upower", "upower"},
    {"parted", "parted"},
    {"pw-dump", "wireplumber"},
    {"sensors", "lm-sensors"},
    {"flatpak", "flatpak"},
    {"mokutil", "mokutil"},
    {"python3", "python3"},
    {"smartctl", "smartmontools"},
    {"fwupdmgr", "fwupd"},
    {"aa-status", "apparmor-utils"},
    {"timeshift", "timeshift"},
    {"udisksctl", "udisks2"},
    {"tracepath", "iputils-tracepath"},
    {"dmidecode", "dmidecode"},
    {"cupsenable", "cups-client"},
    {"traceroute", "traceroute"},
    {"cryptsetup", "cryptsetup"},
    {"edid-decode", "edid-decode"},
    {"bluetoothctl", "bluez"},
    {"ubuntu-drivers", "ubuntu-drivers-common"},
    {"powerprofilesctl", "power-profiles-daemon"},
    {"gnome-control-center", "gnome-control-center"},
    {"pw-play", "pipewire-bin"},
    {"pw-record", "pipewire-bin"},
    {"pw-cat", "pipewire-bin"},
    {"gio", "libglib2.0-bin"},
    {"gsettings", "libglib2.0-bin"},
    {"gtk-launch", "libgtk-3-bin"},
    {"secret-tool", "libsecret-tools"},
    {"rclone", "rclone"},
    {"git", "git"},
    {"openssl", "openssl"},
    {"pkexec", "pkexec"},
    {"glxinfo", "mesa-utils"},
    {"xrandr", "x11-xserver-utils"},
    {"busctl", "systemd"},
    {"systemctl", "systemd"},
    {"journalctl", "systemd"},
    {"loginctl", "systemd"},
    {"timedatectl", "systemd"},
    {"hostnamectl", "systemd"},
    {"localectl", "systemd"},
    {"coredumpctl", "systemd-coredump"},
    {"resolvectl", "systemd-resolved"},
    {"iw", "iw"},
    {"ethtool", "ethtool"},
    {"ping", "iputils-ping"},
    {"lscpu", "util-linux"},
    {"lsblk", "util-linux"},
    {"modinfo", "kmod"},
    {"lpadmin", "cups-client"},
    {"lp", "cups-client"},
};
// Where a release packages a tool otherwise, or not at all (an empty
// package): by os-release's ID.
struct ReleasePackage {
  // distro is compared with os-release's ID, while distro_name is the spelling shown to the user.
  std::string_view distro, distro_name, tool, package;
};
constexpr ReleasePackage kReleasePackages[] = {
    {"debian", "Debian", "ubuntu-drivers", ""},
};

// Null means that no exception is known for this pair, which is not the same as a row whose
// package is empty.
const ReleasePackage* release_row(std::string_view tool, std::string_view distro) {
  for (const auto& r : kReleasePackages)
    if (r.distro == distro && r.tool == tool) return &r;
  return nullptr;
}

// Folders put in place of the system ones by a live ScopedToolFolders.
std::shared_mutex g_folders_mutex;
// Null while the system folders apply. Otherwise it points into a ScopedToolFolders object, so it
// may be followed only while g_folders_mutex is held.
const std::vector<std::string>* g_replaced = nullptr;

// A template because the system list is an array of views and the replacement a vector of strings.
template <class Folders>
std::optional<std::string> first_regular_file(const Folders& folders, std::string_view name) {
  struct stat st;
  std::string p;
  for (const auto& dir : folders) {
    p.assign(dir).append("/").append(name);
    // stat follows symbolic links, so a link to a regular file counts, while a folder with the
    // tool's name is passed over and the search goes on.
    if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return p;
  }
  return std::nullopt;
}
}  // namespace

std::vector<std::string> tool_folders() {
  std::shared_lock lk(g_folders_mutex);
  // Returns a copy, which stays valid after the lock is released and the replacement is gone.
  if (g_replaced) return *g_replaced;
  return {kSystemFolders.begin(), kSystemFolders.end()};
}

ScopedToolFolders::ScopedToolFolders(std::vector<std::string> folders) : folders_(std::move(folders)) {
  std::unique_lock lk(g_folders_mutex);
  // Remembering the former list lets these objects nest. They must end in reverse order of
  // creation, or the pointer would go back to a list that no longer exists.
  previous_ = g_replaced;
  g_replaced = &folders_;
}

ScopedToolFolders::~ScopedToolFolders() {
  std::unique_lock lk(g_folders_mutex);
  g_replaced = previous_;
}

std::optional<std::string> find_program(std::string_view name) {
  // The system calls would stop reading the name at a NUL and find another file.
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  // A path is accepted for whatever stat finds there, not just a regular file, and is returned as
  // given, so a relative one stays relative.
  if (name.find('/') != std::string_view::npos) {
    struct stat st;
    std::string p(name);
    if (::stat(p.c_str(), &st) == 0) return p;
    return std::nullopt;
  }
  if (name.empty()) return std::nullopt;
  // Held for the whole search: the destructor of ScopedToolFolders waits for it before its list
  // goes away.
  std::shared_lock lk(g_folders_mutex);
  if (g_replaced) return first_regular_file(*g_replaced, name);
  return first_regular_file(kSystemFolders, name);
}

bool command_exists(std::string_view name) { return find_program(name).has_value(); }

std::string_view pkg_for(std::string_view tool, std::string_view distro) {
  // A release row wins even when its package is empty: "ubuntu-drivers" gives "" for "debian" but
  // "ubuntu-drivers-common" for "ubuntu".
  if (const auto* r = release_row(tool, distro)) return r->package;
  for (auto& [t, p] : kPackages)
    if (t == tool) return p;
  return "the package providing it";
}

std::string no_package_text(std::string_view tool, std::string_view distro) {
  const auto* r = release_row(tool, distro);
  // With a row for "debian" the text starts with "Debian"; without one the ID is shown as it was
  // passed.
  return fmt::format("{} has no package for it", r ? r->distro_name : distro);
}

// Read at each missing tool, from the machine the process looks at (a
// fixture's in tests).
std::string running_distro() {
  // An unreadable file gives an empty ID, which matches no release row, so the general table
  // answers.
  auto text = util::read_file(host().path("/etc/os-release"));
  return text ? caps::os_release_value(*text, "ID") : std::string();
}

// The returned view outlives the temporary ID string because it points into the constant tables or
// a literal, never into the distro argument.
std::string_view pkg_for(std::string_view tool) { return pkg_for(tool, running_distro()); }
std::string no_package_text(std::string_view tool) { return no_package_text(tool, running_distro()); }

}  // namespace core::exec

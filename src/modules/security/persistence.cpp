/*
 * Lists the places from which a program can start again by itself, as indicators with a severity,
 * a location, a detail and a reason. persistence() supplies the home folder, crontab text and
 * clock; persistence_data() then works through seven sources in a fixed order and appends to one
 * array. A source that is absent or cannot be read adds nothing and does not stop the others.
 * is_suspicious_command() and setid_indicator() do the judging from their arguments alone, without
 * touching the disk. Command text is judged raw, and redact() is applied to the copy that is
 * shown.
 */
#include "modules/security/persistence.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <ctime>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "core/util/walk.hpp"
#include "modules/security/dir.hpp"
#include "modules/services/cron.hpp"
#include "modules/software/desktop.hpp"

namespace security {

namespace fs = std::filesystem;
using core::json;
using core::util::redact;
using core::util::split_lines;

namespace {

// Compared as exact full paths: a file named sudo in /tmp is not excused by "/usr/bin/sudo".
constexpr std::array<std::string_view, 24> kKnownSetId = {
    "/usr/bin/sudo",       "/usr/bin/passwd",        "/usr/bin/su",
    "/usr/bin/mount",      "/usr/bin/umount",        "/usr/bin/chsh",
    "/usr/bin/chfn",       "/usr/bin/gpasswd",       "/usr/bin/newgrp",
    "/usr/bin/pkexec",     "/usr/bin/fusermount3",   "/usr/lib/dbus-1.0/dbus-daemon-launch-helper",
    "/usr/lib/openssh/ssh-keysign", "/usr/lib/snapd/snap-confine", "/usr/lib/polkit-1/polkit-agent-helper-1",
    "/usr/sbin/pppd",      "/usr/lib/xorg/Xorg.wrap", "/usr/bin/ntfs-3g",
    "/usr/bin/vmware-user-suid-wrapper", "/usr/sbin/mount.cifs", "/usr/bin/at",
    "/usr/lib/eject/dmcrypt-get-device", "/usr/sbin/mount.nfs", "/usr/bin/fusermount"};

constexpr std::array<std::string_view, 6> kWalked = {"/usr/local/bin", "/usr/local/sbin", "/tmp",
                                                     "/var/tmp",       "/dev/shm",        "/opt"};
// Each of these is also in kWalked; a set-ID file found here is "suspicious" rather than "info".
constexpr std::array<std::string_view, 3> kTemporary = {"/tmp", "/var/tmp", "/dev/shm"};

constexpr std::string_view kStartFiles[] = {".bashrc",     ".profile",  ".bash_profile", ".zshrc",
                                            ".bash_login", ".xprofile", ".xsessionrc"};

// Matches whole path components: "/tmp/x" lies under "/tmp", "/tmpfiles/x" does not. The size test
// comes first so that a path equal to the folder is not indexed past its end.
bool under(std::string_view path, std::string_view folder) {
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// Start files and unit files are small; a FIFO in their place is not opened.
std::string text_or_empty(const fs::path& p) {
  auto t = core::util::read_regular_file(p, 16u << 20);
  // Text that is not valid UTF-8 is treated like a missing file, so the callers' line loops need
  // no error case.
  return t && core::util::is_valid_utf8(*t) ? *t : std::string();
}

json indicator(std::string_view severity, std::string where, json detail, std::string_view why) {
  return {{"detail", std::move(detail)}, {"severity", severity}, {"where", std::move(where)}, {"why", why}};
}

std::string joined(const fs::path& folder, const std::string& name) { return name_text((folder / name).string()); }

}  // namespace

// Plain substring tests on lower-cased text, so "CURL -s x | Bash" is caught as well.
bool is_suspicious_command(std::string_view command) {
  const std::string s = core::util::lower_utf8(command);
  auto has = [&s](std::string_view t) { return s.find(t) != std::string::npos; };
  // Both halves are needed: a download alone, or a pipe into a shell alone, is not reported by
  // this line.
  if ((has("curl ") || has("wget ")) && (has("| sh") || has("|sh") || has("| bash") || has("|bash"))) return true;
  if (has("base64 -d") || has("/dev/tcp/") || has("nc -e") || has("ncat -e")) return true;
  return has("python -c") && has("socket");
}

// The order of the tests decides the outcome: no set-ID bit or a known path ends in null before
// the folder is looked at. "/tmp/a" with mode 04755 and owner 0 gives "suspicious" and "mode 4755
// · owner 0"; "/opt/a" gives "info".
json setid_indicator(std::string_view path, uint32_t mode, uint32_t uid) {
  if (!(mode & (S_ISUID | S_ISGID))) return nullptr;
  if (std::find(kKnownSetId.begin(), kKnownSetId.end(), path) != kKnownSetId.end()) return nullptr;
  const std::string detail = fmt::format("mode {:o} · owner {}", mode & 07777, uid);
  for (auto t : kTemporary)
    if (under(path, t))
      return indicator("suspicious", std::string(path), detail, "Set-ID program in a temporary folder");
  if (under(path, "/usr/local") || under(path, "/opt"))
    return indicator("info", std::string(path), detail, "Set-ID program outside the system's package folders");
  return nullptr;
}

json persistence_data(const core::Host& host, const fs::path& home, std::string_view crontab, int64_t now_secs) {
  json out = json::array();
  // 1. Shell start files.
  for (auto file : kStartFiles) {
    const std::string text = text_or_empty(home / file);
    size_t number = 0;
    for (auto line : split_lines(text)) {
      // Raised before the test, so numbering starts at 1: a hit on the first line of .bashrc is
      // shown as "~/.bashrc:1".
      ++number;
      if (is_suspicious_command(line))
        out.push_back(indicator("suspicious", fmt::format("~/{}:{}", file, number), redact(core::util::trim(line)),
                                "Downloads and executes code or opens a network shell at login"));
    }
  }
  // 2. Autostart entries, whatever their name or type.
  const fs::path autostart = home / ".config/autostart";
  if (auto fd = open_folder(autostart)) {
    for (const auto& e : list_folder_fd(fd.get())) {
      // Read through the folder's open descriptor, so the entry comes from the folder that was
      // listed.
      auto entry = software::desktop_entry_at(fd.get(), e.name.c_str());
      auto exec = entry.find("Exec");
      // An entry without Exec is still listed, with an empty command and severity "info".
      const std::string command = exec == entry.end() ? std::string() : exec->second;
      // "/." finds a path component that starts with a dot, as in "/home/u/.x/run".
      const bool hidden = command.find("/.") != std::string::npos || command.starts_with("/tmp") ||
                          command.find("/dev/shm") != std::string::npos;
      out.push_back(indicator(hidden || is_suspicious_command(command) ? "suspicious" : "info", joined(autostart, e.name),
                              redact(command),
                              hidden ? "Autostart runs a program from a hidden or temporary location"
                                     : "User autostart entry (review that you recognise it)"));
    }
  }
  // 3. User systemd units.
  const fs::path units = home / ".config/systemd/user";
  if (auto fd = open_folder(units)) {
    for (const auto& e : list_folder_fd(fd.get())) {
      // The text after the last dot decides: "a.service" is kept, while a folder "a.service.d"
      // yields "d" and is passed over, as is a name without a dot.
      const size_t dot = e.name.rfind('.');
      const std::string ext = dot == std::string::npos ? std::string() : e.name.substr(dot + 1);
      if (ext != "service" && ext != "timer") continue;
      // Stays null when the unit has no ExecStart line, as is usual for a timer.
      json detail = nullptr;
      const std::string unit = text_or_empty(units / e.name);
      // The first line that starts with "ExecStart" is shown; the prefix also matches
      // ExecStartPre.
      for (auto line : split_lines(unit))
        if (line.size() >= 9 && line.starts_with("ExecStart")) {
          detail = redact(line);
          break;
        }
      out.push_back(indicator("info", joined(units, e.name), std::move(detail), "User-level systemd unit"));
    }
  }
  // 4. The user's crontab, variable lines included.
  for (auto line : split_lines(crontab)) {
    auto t = core::util::trim_view(line);
    // Blank lines and comments are dropped; any other line becomes an entry, even an assignment
    // such as MAILTO=.
    if (t.empty() || t.front() == '#') continue;
    out.push_back(indicator(is_suspicious_command(line) ? "suspicious" : "info", "user crontab", redact(line),
                            "Scheduled job"));
  }
  // 5. The dynamic linker's preload list.
  struct stat st{};
  const fs::path preload = host.path("/etc/ld.so.preload");
  // The file's existence is the finding. If its content cannot be read, the indicator is still
  // added with an empty detail.
  if (::stat(preload.c_str(), &st) == 0) {
    auto text = core::util::read_regular_file(preload, 16u << 20);
    // The content may hold arbitrary bytes, and nlohmann's dump() throws by default on invalid
    // UTF-8, hence the repair.
    out.push_back(indicator("suspicious", "/etc/ld.so.preload",
                            text ? core::util::repair_utf8(std::move(*text)) : std::string(),
                            "Forces a library into every process; rarely legitimate on desktops"));
  }
  // 6. System units changed in the last 14 days.
  const int64_t cutoff = now_secs - 1'209'600;
  if (auto fd = open_folder(host.path("/etc/systemd/system"))) {
    for (const auto& e : list_folder_fd(fd.get())) {
      auto s = stat_entry(fd.get(), e.name);
      // Links are passed over because enabling a unit places links in this folder, which says
      // nothing about a changed unit file.
      if (!s || S_ISDIR(s->st_mode) || S_ISLNK(s->st_mode) || s->st_mtim.tv_sec <= cutoff) continue;
      // The literal folder is used instead of host.path(), so the shown path is the machine's own.
      out.push_back(indicator("info", joined("/etc/systemd/system", e.name), "Recently created/modified system unit",
                              "Changed in the last 14 days"));
    }
  }
  // 7. Set-ID programs in temporary and local folders, three levels deep.
  for (auto folder : kWalked) {
    const std::string start = host.path(folder).string();
    core::util::WalkOptions opt;
    // Mounts below a start folder are entered too.
    opt.same_filesystem = false;
    core::util::walk(start, opt, [&](const core::util::WalkEntry& e) {
      if (e.is_error() || !e.st) return core::util::WalkControl::Continue;
      // A folder at depth 3 is not entered: /opt/a/b/prog is seen, /opt/a/b/c/prog is not.
      if (e.type == core::util::WalkType::Directory)
        return e.depth >= 3 ? core::util::WalkControl::SkipChildren : core::util::WalkControl::Continue;
      if (e.type != core::util::WalkType::Regular) return core::util::WalkControl::Continue;
      // Filters on the mode the walk already has, which spares ordinary files the second lookup
      // below.
      if (!(e.st->mode & (S_ISUID | S_ISGID))) return core::util::WalkControl::Continue;
      // The walk keeps no owner; the few set-ID files are looked at once more.
      struct stat own{};
      // The file may have been removed or replaced since the walk saw it; anything that is no
      // longer a regular file is passed over. Mode and owner then come from the same lookup.
      if (::lstat(std::string(e.path).c_str(), &own) != 0 || !S_ISREG(own.st_mode)) return core::util::WalkControl::Continue;
      // Swaps the host's start path for the plain folder name: with a host root of "/r",
      // "/r/opt/x" becomes "/opt/x". setid_indicator() compares against the plain names and would
      // not recognise the longer path.
      const std::string shown = name_text(std::string(folder) + std::string(e.path.substr(start.size())));
      if (json ind = setid_indicator(shown, own.st_mode, own.st_uid); !ind.is_null()) out.push_back(std::move(ind));
      return core::util::WalkControl::Continue;
    });
  }
  size_t suspicious = 0;
  // The comparison adds 1 or 0. This has to run before `out` is moved into the reply.
  for (const auto& i : out) suspicious += i["severity"] == "suspicious";
  return {{"disclaimer", "These are configuration indicators, not malware detections. No antivirus engine is used; "
                         "review each item and confirm whether you recognise it."},
          {"indicators", std::move(out)},
          {"suspicious", suspicious}};
}

core::Envelope persistence(const core::Host& host) {
  // The clock is in milliseconds; the cut-off is compared with file times in whole seconds.
  return core::envelope::ok(persistence_data(host, host.home_dir(), services::user_crontab(host),
                                             host.wall_ms() / 1000));
}

}  // namespace security

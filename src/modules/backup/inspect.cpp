/*
 * Gathers what the backup pages show about the machine: installed tools and keys, places a backup
 * can go, the space each job uses and the programs that write recovery media. The envelope
 * functions query the host and leave parsing to small helpers that work on text or JSON alone. A
 * probe that fails mostly costs its own value, which becomes null or an empty list, while the rest
 * of the answer is still given.
 */
#include "modules/backup/inspect.hpp"

#include <array>
#include <chrono>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/folders.hpp"
#include "core/util/json_members.hpp"
#include "core/util/numbers.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "modules/backup/jobs.hpp"
#include "modules/backup/layout.hpp"
#include "modules/mod.hpp"
#include "modules/storage/usage.hpp"

namespace backup {
namespace fs = std::filesystem;
using core::json;

std::vector<std::string> gpg_user_ids(std::string_view colons) {
  std::vector<std::string> out;
  for (auto line : core::util::split_lines(colons)) {
    // A trailing carriage return would otherwise stay on the last field.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() < 4 || !line.starts_with("uid:")) continue;
    auto f = core::util::split_fields(line, ':');
    // Field 9, counted from 0, holds the user id. It is redacted before it leaves this function,
    // and a line too short to have it still adds an entry, made from empty text.
    out.push_back(core::util::redact(f.size() > 9 ? f[9] : std::string_view()));
  }
  return out;
}

core::Envelope tools(const core::Host& host) {
  auto has = [&host](std::string_view p) { return host.has_tool(p); };
  json keys = json::array();
  // A missing gpg, a time-out or a non-zero exit leaves the key list empty, and the other answers
  // stand.
  if (auto r = host.run("gpg", {"--list-keys", "--with-colons"}, std::chrono::seconds(30)); r && r->code == 0)
    for (auto& id : gpg_user_ids(r->out)) keys.push_back(std::move(id));
  const auto root_type = storage::mount_for_path(host, "/");
  // A braced list whose elements are all pairs starting with a string becomes a JSON object, so
  // "kinds" maps each name to its description. An element of another shape would turn the whole
  // list into an array.
  return modules::ok(json{
      {"rsync", has("rsync")},
      {"tar", has("tar")},
      {"zstd", has("zstd")},
      {"gpg", has("gpg")},
      {"restic", has("restic")},
      {"borg", has("borg")},
      {"timeshift", has("timeshift")},
      {"secret_tool", has("secret-tool")},
      {"gpg_keys", std::move(keys)},
      {"btrfs_root", root_type && *root_type == "btrfs"},
      {"kinds",
       {{"file", "Copies of chosen files/folders"},
        {"home", "Your home folder (caches excluded)"},
        {"config", "Application and desktop settings (~/.config etc.)"},
        {"app_list", "List of installed software for reinstalling"},
        {"system_config", "/etc and package selections (admin)"},
        {"snapshot", "Timeshift system snapshot — system files only, not personal data"},
        {"image", "Full disk image — not provided; use Clonezilla from a live USB"}}},
  });
}

std::string_view destination_kind(std::string_view mount, std::string_view fstype) {
  constexpr std::array<std::string_view, 5> kNetwork = {"cifs", "nfs", "nfs4", "fuse.sshfs", "smb3"};
  // The file system type is tested before the mount path, so a cifs share mounted under /mnt is
  // "network" and not "external".
  for (auto n : kNetwork)
    if (fstype == n) return "network";
  if (mount.starts_with("/media") || mount.starts_with("/run/media") || mount.starts_with("/mnt")) return "external";
  return "local";
}

json mount_destination_rows(const json& usage_data, bool root_on_disk) {
  json rows = json::array();
  // destinations passes null when the usage query gave no data, which ends here as no rows.
  if (!usage_data.is_array()) return rows;
  for (const auto& e : usage_data) {
    // Yields empty text for a missing or mistyped member, so an incomplete entry still makes a
    // row.
    auto text = [&](const char* key) {
      if (!e.is_object()) return std::string();
      auto it = e.find(key);
      return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string mount = text("mount"), fstype = text("fstype");
    // same_disk_as_home can be true only in the row for "/", and there only when root_on_disk
    // holds; a separate mount always says false.
    rows.push_back({{"path", mount},
                    {"kind", destination_kind(mount, fstype)},
                    {"fstype", fstype},
                    {"free", core::util::member_or_null(e, "available")},
                    {"total", core::util::member_or_null(e, "total")},
                    {"same_disk_as_home", mount == "/" && root_on_disk}});
  }
  return rows;
}

json gvfs_destination_rows(const core::Host& host, unsigned uid) {
  json rows = json::array();
  const fs::path dir = host.path("/run/user") / std::to_string(uid) / "gvfs";
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  // A session without gvfs has no such folder; opening it then sets ec and the loop does not
  // start. Names are repaired because the JSON library throws on invalid UTF-8 when it writes
  // text. These rows carry no free or total size.
  for (; !ec && it != end; it.increment(ec))
    rows.push_back({{"path", core::util::repair_utf8(it->path().string())}, {"kind", "network"}, {"fstype", "gvfs"}});
  return rows;
}

core::Envelope destinations(const core::Host& host) {
  json usage_data = nullptr;
  if (auto env = storage::usage(host); env.value.is_object())
    if (auto it = env.value.find("data"); it != env.value.end()) usage_data = *it;
  // The root counts as being on a disk when space_of has an answer for "/".
  json rows = mount_destination_rows(usage_data, storage::space_of(host, "/").has_value());
  for (auto& r : gvfs_destination_rows(host, static_cast<unsigned>(host.user_id())))
    rows.push_back(std::move(r));
  json remotes = json::array();
  for (auto& r : rclone_remotes(host)) remotes.push_back(std::move(r));
  return modules::ok(json{
      {"destinations", std::move(rows)},
      {"remote_formats",
       {"sftp:user@host:/path (restic)", "ssh://user@host/path (borg)", "rest:https://host/ (restic REST server)",
        "rclone:remote:path (restic via rclone: Google Drive, OneDrive, Dropbox, S3, B2 …)"}},
      {"cloud",
       {{"rclone_installed", host.has_tool("rclone")},
        {"remotes", std::move(remotes)},
        {"note",
         "Cloud remotes are configured with 'rclone config' (credentials stay in rclone's own config file). Backups "
         "to the cloud are encrypted by restic before upload."}}},
      {"advice", "Keep at least one copy on a different physical disk than the data (external or network)."},
  });
}

// du prints the size first, so "4096 /backup/a" gives 4096. Empty output or a first word that is
// not a number gives nothing.
std::optional<uint64_t> du_bytes(std::string_view output) {
  auto words = core::util::split_words(output);
  if (words.empty()) return std::nullopt;
  return core::util::parse_u64(words.front());
}

core::Envelope storage_analysis(const core::Host& host) {
  json rows = json::array();
  for (const auto& job : load_jobs()) {
    // Remote destinations have no local folder to measure, so their jobs get no row.
    if (!job.destination.starts_with('/')) continue;
    const fs::path dir = job_dir(job);
    // Stays null if the folder is absent or du fails, runs out of time or exits non-zero. That
    // keeps "not known" apart from a measured 0.
    json used = nullptr;
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link counts as present even if its target is
    // gone. The error code keeps an unreadable path from throwing.
    if (fs::exists(fs::symlink_status(dir, ec))) {
      // A network mount that stops answering must not hold the query: du
      // goes through the runner with its time-out.
      if (auto r = host.run("du", {"-sb", "--", dir.string()}, std::chrono::seconds(120)); r && r->code == 0)
        if (auto n = du_bytes(r->out)) used = *n;
    }
    // Every engine other than rsync is counted through tar_archives.
    const size_t count = job.engine == "rsync" ? rsync_snapshots(job).size() : tar_archives(job).size();
    const auto space = storage::space_of(host, job.destination);
    rows.push_back({{"job", job.name},
                    {"destination", job.destination},
                    {"used_on_disk", used},
                    {"count", count},
                    {"free", space ? json(space->available) : json(nullptr)}});
  }
  return modules::ok(json{
      {"jobs", std::move(rows)},
      {"note", "rsync snapshots share unchanged files via hard links, so 'used on disk' is much smaller than the sum "
               "of snapshot sizes."}});
}

core::Envelope recovery_media(const core::Host& host) {
  json found = json::array();
  // Only the programs found on this host are returned; the steps are the same even when the list
  // is empty.
  for (std::string_view t : {"usb-creator-gtk", "gnome-disks", "mintstick"})
    if (host.has_tool(t)) found.push_back(t);
  return modules::avail(
      modules::Status::Partial,
      "Writing a bootable USB is delegated to Ubuntu's Startup Disk Creator or GNOME Disks, which verify the ISO and "
      "target device.",
      json{{"tools", std::move(found)},
           {"steps",
            {"Download the Ubuntu ISO matching your release from ubuntu.com/download and verify its SHA256SUMS.",
             "Open Startup Disk Creator (usb-creator-gtk) or GNOME Disks → Restore Disk Image.",
             "Select the ISO and the USB stick (all data on the stick is erased).",
             "Label and store the USB with your backup drive."}}});
}

}  // namespace backup

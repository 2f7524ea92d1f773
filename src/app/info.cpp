/*
 * Answers questions about the installed application as JSON, with null or an empty string standing
 * for a fact that could not be found out. version() takes the package version from dpkg's status
 * file while dpkg's journal is empty, and from dpkg-query otherwise. first_run() combines the tool
 * table, the account's groups and the saved preferences, and hands the crash reports to
 * previous_crash(). The functions that parse or judge get their text, time and user id as
 * arguments, so the same input gives the same answer.
 */
#include "app/info.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "actions/exec.hpp"
#include "app/prefs.hpp"
#include "app/recorder.hpp"
#include "core/caps.hpp"
#include "core/exec.hpp"
#include "core/util/folders.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"
#include "modules/users/accounts.hpp"

namespace app {
namespace fs = std::filesystem;
using core::json;

namespace {
constexpr const char* kPolicy = "/usr/share/polkit-1/actions/org.zerlap.orvan.helper.policy";
constexpr const char* kUpdateText =
    "Updates are delivered through the package you installed (.deb). Install a newer .deb with "
    "'sudo apt install ./zerlap-orvan_<version>_amd64.deb'. The app does not download or install itself.";

constexpr const char* kPackage = "zerlap-orvan";

// dpkg keeps changes it has not folded into the status file yet in its
// journal; only dpkg itself reads the two together.
bool dpkg_journal_pending(const fs::path& admindir) {
  std::error_code ec;
  // A missing or unreadable folder sets ec, which skips the loop and counts as nothing pending.
  for (fs::directory_iterator it(admindir / "updates", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Journal entries have names made of digits: 0001 counts, tmp.i does not.
    if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
  }
  return false;
}

// The status file mapped rather than copied: it is a megabyte or more, and
// only one entry of it is wanted.
std::optional<json> version_in_status_file(const fs::path& path) {
  // An empty optional means the file could not be read and the caller must ask dpkg-query. An
  // optional holding JSON null means the file was read and has no such entry, which is already the
  // answer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<json> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // mmap refuses a length of zero, so an empty file is answered here instead of looking like a
    // failed read.
    if (st.st_size == 0) {
      out = status_file_version("", kPackage);
    } else if (void* mem = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
               mem != MAP_FAILED) {
      // The text is a view into the mapping, so the search has to finish before munmap; the
      // version comes back as a string of its own.
      out = status_file_version(std::string_view(static_cast<const char*>(mem), static_cast<size_t>(st.st_size)), kPackage);
      ::munmap(mem, static_cast<size_t>(st.st_size));
    }
  }
  ::close(fd);
  return out;
}

// Our own entry, read from the status file: dpkg-query loads every package
// of the database first, which made this the slowest query to start.
json installed_package_version(const core::Host& host) {
  const fs::path admindir = host.path("/var/lib/dpkg");
  if (!dpkg_journal_pending(admindir))
    if (auto v = version_in_status_file(admindir / "status")) return std::move(*v);
  auto r = host.run("dpkg-query", {"-W", "-f=${Version}", kPackage}, std::chrono::seconds(30));
  // dpkg-query ends non-zero for a package it does not know; that gives null, as does a failure to
  // run it.
  if (!r || r->code != 0) return nullptr;
  return r->out;
}

// The web view the window is built against.
json webkit_version() {
#ifdef ZORQ_WEBKIT_VERSION
  return ZORQ_WEBKIT_VERSION;
#else
  return nullptr;
#endif
}

}  // namespace

// The first match is returned, so the records must come newest first. With now at 200000, a record
// from 113601 is 86399 s old and counts; one from 113600 is exactly a day old and does not.
json previous_crash(const std::vector<json>& records, std::time_t now) {
  for (const auto& r : records) {
    if (!r.is_object()) continue;
    auto it = r.find("ts");
    if (it == r.end() || !it->is_string()) continue;
    auto t = parse_rfc3339(it->get_ref<const std::string&>());
    if (t && now - *t < 86400) return r;
  }
  return nullptr;
}

json status_file_version(std::string_view status, std::string_view package) {
  // The newline at the end makes the whole name match, so an entry for "zerlap-orvan-data" is not
  // taken for "zerlap-orvan".
  const std::string head = fmt::format("Package: {}\n", package);
  for (size_t at = 0; (at = status.find(head, at)) != std::string_view::npos; at += head.size()) {
    // A match in the middle of a line belongs to another field, such as one whose name ends in
    // "Package"; the search goes on behind it.
    if (at != 0 && status[at - 1] != '\n') continue;
    size_t end = status.find("\n\n", at);
    // A blank line ends an entry. The + 1 keeps the newline of its last line, and the last entry
    // of the file may run to the end of the text.
    std::string_view entry = status.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at + 1);
    for (std::string_view line : core::util::split_lines(entry))
      if (line.starts_with("Version: ")) return std::string(core::util::trim(line.substr(9)));
    return "";
  }
  return nullptr;
}

core::Envelope version(const core::Host& host) {
  // A helper that cannot be located shows as null, and the rest of the reply is still given.
  auto helper = actions::exec::helper_path(host);
  std::error_code ec;
  return modules::ok(json{
      {"name", "Zerlap Orvan"},
      {"version", ZORQ_VERSION},
      {"webkitgtk", webkit_version()},
      {"build", "release"},
      {"package", installed_package_version(host)},
      {"helper", helper ? json(helper.value()) : json(nullptr)},
      {"polkit_policy_installed", fs::exists(host.path(kPolicy), ec)},
      {"update", kUpdateText},
      {"license", "MIT"},
      {"data_dir", core::util::data_dir().string()},
      {"config_dir", core::util::config_dir().string()},
  });
}

// Groups {"adm"} with user id 1000 give journal_access true and admin false; user id 0 gives both
// whatever the groups are.
json account_rights(const std::vector<std::string>& groups, uid_t euid) {
  auto has = [&](std::string_view g) { return std::find(groups.begin(), groups.end(), g) != groups.end(); };
  return json{{"journal_access", euid == 0 || has("adm") || has("systemd-journal")},
              {"admin", euid == 0 || has("sudo") || has("admin")}};
}

core::Envelope first_run(const core::Host& host) {
  Prefs prefs = load_prefs();
  json missing = json::array();
  for (const auto& c : core::caps::detect(host))
    if (c.status == "missing_dependency")
      missing.push_back(json{{"name", c.name},
                             {"install", c.install ? json(*c.install) : json(nullptr)},
                             {"features", c.features}});
  auto groups = users::user_groups(host.user_name(), host);
  const json rights = account_rights(groups, host.as_root() ? 0 : host.user_id());
  // The host's clock is in milliseconds while previous_crash counts seconds, hence the division by
  // 1000.
  return modules::ok(json{
      {"first_run", !prefs.first_run_done},
      {"os", core::caps::os_support(host)},
      {"missing", std::move(missing)},
      {"groups", groups},
      {"journal_access", rights["journal_access"]},
      {"admin", rights["admin"]},
      {"previous_crash", previous_crash(crash_reports(), host.wall_ms() / 1000)},
  });
}

json capabilities(const core::Host& host) {
  return json{{"capabilities", core::caps::detect_json(host)}, {"os", core::caps::os_support(host)}};
}

json agent_status(const core::Host& host) {
  std::string state;
  // is-active ends non-zero for an inactive unit and still prints its state.
  auto r = host.run("systemctl", {"--user", "is-active", "zerlap-orvan-agent.service"}, std::chrono::seconds(30));
  // When systemctl could not be run, the state stays an empty string.
  if (r) state = core::util::trim(r->out);
  return json{{"agent_service", state},
              {"autostart", load_prefs().start_agent_at_login},
              {"this_process_records_history", is_recorder()}};
}

}  // namespace app

/*
 * Builds one JSON record about a single process by joining its /proc/<pid> folder with rows picked
 * from the process snapshot and the socket table. The host overload wraps those two tables and the
 * origin lookup in callbacks and hands them to the other overload, which does the gathering. Each
 * piece is read separately, so one that cannot be read becomes null or empty while the rest is
 * still returned. The executable's link passes through link_text and without_deleted before its
 * origin is looked up.
 */
#include "modules/processes/details.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "core/util/json_members.hpp"
#include "core/util/text.hpp"
#include "modules/network/sockets.hpp"
#include "modules/processes/origin.hpp"
#include "modules/processes/table.hpp"

namespace processes {
namespace fs = std::filesystem;
using core::json;

namespace {
// Linux appends this to the /proc/<pid>/exe target once the file has been unlinked, as when an
// upgrade replaces a running program.
constexpr std::string_view kDeleted = " (deleted)";

// A pid that does not read as a whole number gives an empty optional, which equals no pid, not
// even 0.
bool pid_member_is(const json& row, uint32_t pid) {
  return core::util::whole_number(core::util::member_or_null(row, "pid")) == pid;
}

json link_text(const fs::path& p) {
  std::error_code ec;
  fs::path target = fs::read_symlink(p, ec);
  if (ec) return nullptr;
  return core::util::repair_utf8(target.native());
}

// Null means the folder could not be opened, 0 that it holds no entries; details() relies on the
// difference to report a partial result.
json count_entries(const fs::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return nullptr;
  uint64_t n = 0;
  while (struct dirent* de = ::readdir(d)) {
    std::string_view name = de->d_name;
    if (name != "." && name != "..") ++n;
  }
  ::closedir(d);
  return n;
}
}  // namespace

json status_members(std::string_view text) {
  json out = json::object();
  if (!core::util::is_valid_utf8(text)) return out;
  for (std::string_view line : core::util::split_lines(text)) {
    // Only the first colon splits, so "Name:\ta:b" gives key "Name" and value "a:b".
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    out[std::string(line.substr(0, colon))] = core::util::trim(line.substr(colon + 1));
  }
  return out;
}

size_t environment_count(std::string_view bytes) {
  size_t n = 0;
  for (size_t i = 0; i < bytes.size();) {
    size_t nul = bytes.find('\0', i);
    if (nul == std::string_view::npos) nul = bytes.size();
    // Empty pieces add nothing: for "A=1", NUL, NUL, "B=2" the pieces start at 0, 4 and 5, and the
    // count is 2.
    n += nul > i;
    i = nul + 1;
  }
  return n;
}

std::string without_deleted(std::string target) {
  while (std::string_view(target).ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  return target;
}

core::Envelope details(uint32_t pid, const DetailsSources& src) {
  const fs::path dir = src.host.path("/proc") / std::to_string(pid);
  struct stat st {};
  if (pid == 0 || ::stat(dir.c_str(), &st) != 0)
    return core::envelope::avail(core::envelope::Status::Unsupported, "Process no longer exists", nullptr);

  json status = status_members(core::util::read_file(dir / "status").value_or(""));
  json open_files = count_entries(dir / "fd");
  json limits = nullptr;
  if (auto t = core::util::read_file(dir / "limits"); t && core::util::is_valid_utf8(*t)) limits = *t;
  json environment = nullptr;
  if (auto env = core::util::read_file(dir / "environ"))
    environment = std::to_string(environment_count(*env)) + " variables (values hidden)";
  json cwd = link_text(dir / "cwd");

  // Stays null when the snapshot has no row for the pid, for instance because the process ended
  // after the stat above.
  json summary = nullptr;
  for (auto& row : src.snapshot())
    if (pid_member_is(row, pid)) {
      summary = std::move(row);
      break;
    }

  json connections = json::array();
  json table = src.connections().value;
  if (auto data = table.is_object() ? table.find("data") : table.end(); data != table.end() && data->is_array())
    for (auto& c : *data)
      if (pid_member_is(c, pid)) connections.push_back(std::move(c));

  json exe = link_text(dir / "exe");
  // The suffix must go before the origin lookup, which searches by the path's exact text.
  if (exe.is_string()) exe = without_deleted(exe.get<std::string>());
  json origin = exe.is_string() ? src.origin(exe.get_ref<const std::string&>()) : json(nullptr);

  // open_files is copied, not moved, because it is tested again below.
  json data = {{"pid", pid},          {"summary", std::move(summary)},
               {"origin", std::move(origin)},         {"exe", std::move(exe)},
               {"status", std::move(status)},         {"open_files", open_files},
               {"cwd", std::move(cwd)},               {"environment_variables", std::move(environment)},
               {"limits", std::move(limits)},         {"connections", std::move(connections)}};
  if (open_files.is_null())
    return core::envelope::avail(core::envelope::Status::Partial,
                                 "Some details are only visible to the process owner or an administrator",
                                 std::move(data));
  return core::envelope::ok(std::move(data));
}

core::Envelope details(const core::Host& host, uint32_t pid) {
  DetailsSources src;
  src.host = host;
  // The callbacks refer to the caller's host, which is enough because src lives only for this
  // call. They run after the /proc check, so a vanished pid costs no table scan.
  src.snapshot = [&host] { return snapshot(host); };
  src.connections = [&host] { return network::connections(host); };
  src.origin = [&host](std::string_view path) { return exe_origin(host, path); };
  return details(pid, src);
}

}  // namespace processes

/*
 * Builds the service list and holds the systemctl calls that the module's other queries share.
 * list() reads the loaded units and the unit files, picks the control-group folders of the chosen
 * manager and gives all of it to service_rows, which merges, extends and sorts. Loaded units are
 * required, while unit files only add states and unloaded services. systemctl_listing is the
 * stricter way to call the tool: it returns an array or an error whose message can be shown, and
 * listing_envelope turns two such results into one status.
 */
#include "modules/services/list.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/exec.hpp"
#include "core/risk.hpp"
#include "core/tool_failure.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/json_members.hpp"
#include "core/util/numbers.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"
#include "modules/services/risk.hpp"

namespace services {
namespace fs = std::filesystem;
using core::json;

namespace {

using core::util::text_member;

std::vector<std::string> for_manager(bool user, const std::vector<std::string>& args) {
  std::vector<std::string> all;
  if (user) all.push_back("--user");
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// Null for the user's manager, because service_risk goes by name alone and would rate a user unit
// like a system unit of that name.
json protection_of(std::string_view unit, bool user, bool ssh_session) {
  if (user) return nullptr;
  auto risk = service_risk(unit, ssh_session);
  return risk ? json(std::string(core::risk_name(*risk))) : json(nullptr);
}

json number_or_null(std::optional<uint64_t> v) { return v ? json(*v) : json(nullptr); }

}  // namespace

core::AppResult<core::exec::CommandOutput> systemctl(const core::Host& host, bool user,
                                                     const std::vector<std::string>& args) {
  return host.run("systemctl", for_manager(user, args), std::chrono::seconds(30));
}

core::AppResult<json> systemctl_listing(const core::Host& host, bool user, const std::vector<std::string>& args) {
  auto r = host.run_json("systemctl", for_manager(user, args));
  if (!r) {
    const core::AppError& e = r.error();
    // A failure known by its words is said in them, with the tool's own text as details.
    if (e.code == core::ErrorCode::NotAvailable) return core::AppError::make(e.code, core::envelope::reason_with_details(e));
    // The detail can be absent or present but empty, and both fall back to the message. The chosen
    // text becomes the new error's message because listing_envelope shows nothing else.
    return core::AppError::make(e.code, e.detail && !e.detail->empty() ? *e.detail : e.message);
  }
  // Callers loop over the result as a list of records, so valid JSON of another shape, such as an
  // object, has to count as a failure.
  if (!r->is_array()) return core::AppError::make(core::ErrorCode::CommandFailed, "systemctl printed no list");
  return std::move(*r);
}

core::Envelope listing_envelope(const core::AppResult<json>& system, const core::AppResult<json>& user, json data) {
  // With both gone the data is dropped and only the system manager's reason is shown; past this
  // line at least one half is real.
  if (!system && !user) return modules::avail(modules::Status::Unsupported, system.error().message, nullptr);
  if (!system)
    return modules::avail(modules::Status::Partial, fmt::format("System services: {}", system.error().message),
                          std::move(data));
  if (!user)
    return modules::avail(modules::Status::Partial, fmt::format("User services: {}", user.error().message),
                          std::move(data));
  return modules::ok(std::move(data));
}

std::optional<uint64_t> cgroup_memory(const fs::path& folder) {
  auto text = core::util::read_trimmed(folder / "memory.current");
  if (!text) return std::nullopt;
  return core::util::parse_u64(*text);
}

std::optional<uint64_t> cpu_usage_usec(std::string_view cpu_stat) {
  for (auto line : core::util::split_lines(cpu_stat)) {
    if (line.size() < 11) continue;
    // The prefix is 11 characters long, so "usage_usec 123456" leaves "123456". The first such
    // line decides, even when its number cannot be parsed.
    if (line.starts_with("usage_usec ")) return core::util::parse_u64(line.substr(11));
  }
  return std::nullopt;
}

std::optional<uint64_t> cgroup_cpu_usec(const fs::path& folder) {
  auto text = core::util::read_file(folder / "cpu.stat");
  if (!text) return std::nullopt;
  return cpu_usage_usec(*text);
}

std::vector<fs::path> cgroup_bases(bool user, uid_t uid, const core::Host& host) {
  const fs::path cg = host.path("/sys/fs/cgroup");
  if (!user) return {cg / "system.slice"};
  const fs::path manager = cg / fmt::format("user.slice/user-{}.slice/user@{}.service", uid, uid);
  return {manager / "app.slice", manager / "session.slice", manager / "background.slice"};
}

fs::path cgroup_folder(std::span<const fs::path> bases, std::string_view unit) {
  // front() on an empty span is undefined, so no bases gives an empty path.
  if (bases.empty()) return {};
  for (const auto& base : bases) {
    std::error_code ec;
    // The error_code form makes a missing or unreadable folder count as "not here" instead of
    // throwing.
    if (fs::is_directory(base / unit, ec)) return base / unit;
  }
  return bases.front() / unit;
}

json service_rows(const json& units, const json& unit_files, bool user, std::span<const fs::path> bases,
                  bool ssh_session) {
  // Unit file name to its state and preset; a repeated name keeps the last pair. It stays empty
  // when unit_files is no array, and loaded units then get empty texts for both.
  std::unordered_map<std::string, std::pair<std::string, std::string>> files;
  if (unit_files.is_array())
    for (const auto& f : unit_files)
      files[text_member(f, "unit_file")] = {text_member(f, "state"), text_member(f, "preset")};

  json rows = json::array();
  std::unordered_set<std::string> seen;
  if (units.is_array()) {
    for (const auto& u : units) {
      // systemctl writes objects only; anything else is no unit.
      if (!u.is_object()) continue;
      // A copy, so the fields systemctl printed stay and the ones set below replace any of the
      // same name.
      json row = u;
      const std::string name = text_member(u, "unit");
      auto entry = files.find(name);
      const fs::path folder = cgroup_folder(bases, name);
      row["enabled"] = entry != files.end() ? entry->second.first : std::string();
      row["preset"] = entry != files.end() ? entry->second.second : std::string();
      // An empty name would make the folder the slice itself, and the row would show the memory of
      // everything in it.
      row["memory"] = number_or_null(name.empty() ? std::nullopt : cgroup_memory(folder));
      row["cpu_usec"] = number_or_null(name.empty() ? std::nullopt : cgroup_cpu_usec(folder));
      row["protection"] = protection_of(name, user, ssh_session);
      row["user"] = user;
      // Keeps the second loop from adding this unit again from its file.
      if (u.contains("unit") && u["unit"].is_string()) seen.insert(name);
      rows.push_back(std::move(row));
    }
  }
  for (const auto& [name, entry] : files) {
    // Templates never become rows; their loaded instances came above.
    if (seen.contains(name) || name.find('@') != std::string::npos) continue;
    // No "memory" or "cpu_usec" here, as a unit that is not loaded has no running control group;
    // has_memory therefore leaves these rows out of the heavy ranking.
    rows.push_back(json{{"unit", name},
                        {"load", "not-loaded"},
                        {"active", "inactive"},
                        {"sub", "dead"},
                        {"description", ""},
                        {"enabled", entry.first},
                        {"preset", entry.second},
                        {"user", user},
                        {"protection", protection_of(name, user, ssh_session)}});
  }
  auto& a = rows.get_ref<json::array_t&>();
  // Needed because the unordered map yields the unloaded units in no fixed order.
  std::stable_sort(a.begin(), a.end(), [](const json& x, const json& y) {
    auto ux = x.find("unit"), uy = y.find("unit");
    bool sx = ux != x.end() && ux->is_string(), sy = uy != y.end() && uy->is_string();
    // Rows without a text "unit" come first and are equal to each other, which keeps the ordering
    // consistent as the sort requires.
    if (!sx || !sy) return !sx && sy;
    return ux->get_ref<const std::string&>() < uy->get_ref<const std::string&>();
  });
  return rows;
}

core::Envelope list(const core::Host& host, bool user) {
  auto loaded = systemctl(host, user, {"list-units", "--type=service", "--all", "-o", "json", "--no-pager"});
  if (!loaded) return modules::avail(modules::Status::Unsupported, loaded.error().message, nullptr);
  if (loaded->code != 0) {
    auto failure = core::exec::classify_failure("systemctl", *loaded);
    return modules::avail(modules::Status::Unsupported,
                          failure.code == core::ErrorCode::NotAvailable ? core::envelope::reason_with_details(failure)
                                                                        : loaded->err,
                          nullptr);
  }
  json units = core::json_io::parse_or_null(loaded->out);
  // Stays null when list-unit-files fails: the list is still answered, without states and unloaded
  // services.
  json files;
  if (auto f = systemctl(host, user, {"list-unit-files", "--type=service", "-o", "json", "--no-pager"});
      f && f->code == 0)
    files = core::json_io::parse_or_null(f->out);
  const auto bases = cgroup_bases(user, host.user_id(), host);
  return modules::ok(service_rows(units, files, user, bases, over_ssh(host)));
}

}  // namespace services

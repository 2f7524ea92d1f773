/*
 * Collects what is known of one package from apt, snapd or flatpak, after checking the name by the
 * rules of its source. The apt path starts its slow commands in parallel and joins them, with the
 * policy output as the hub: it picks the record to show, tells whether an update waits and decides
 * which auto-installed mark applies. Work that files can answer is tried first, and the parsers
 * return nullopt when a file or listing leaves doubt, which sends the caller back to the command.
 */
#include "features/package_details/details.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/http.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "features/package_details/required_by.hpp"
#include "modules/mod.hpp"
#include "modules/processes/package.hpp"
#include "modules/processes/table.hpp"
#include "modules/software/apt_sim.hpp"
#include "modules/software/flatpak.hpp"
#include "modules/software/packages.hpp"
#include "modules/software/snapd_queries.hpp"
#include "modules/software/snaps.hpp"

namespace package_details {
using software::flatpak_permissions;
using software::kSnapdSocket;
using software::snap_connections;
namespace {

constexpr auto kTimeout = std::chrono::seconds(30);

// A run that fails or exits non-zero gives an empty text, so callers cannot tell a failure from a
// command that printed nothing.
std::string output_of(const core::Host& host, std::string_view program, std::vector<std::string> args) {
  auto out = host.run(program, args, kTimeout);
  return out && out->code == 0 ? std::move(out->out) : std::string();
}

// dpkg's list of architectures, the native one first; nullopt when there is
// none (only the native one). A list that is there but cannot be read
// is an empty text: nothing can be told from it.
std::optional<std::string> dpkg_architectures(const core::Host& host) {
  const auto file = host.path("/var/lib/dpkg/arch");
  if (auto text = core::util::read_regular_file(file, 1u << 16)) return text;
  struct stat st;
  // Only a proven absence means there is no list. lstat looks at the entry itself, so a link with
  // a missing target counts as a list that is there but unreadable.
  if (::lstat(file.c_str(), &st) != 0 && errno == ENOENT) return std::nullopt;
  return std::string();
}

core::json opt_json(const std::optional<std::string>& v) { return v ? core::json(*v) : core::json(nullptr); }

core::json apt_details(const core::Host& host, const std::string& name) {
  // The file list and the processes need no apt: they go on while apt's
  // cache is made ready. One listing answers both; dpkg's own files give it
  // without loading its whole database where they can.
  auto local = std::async(std::launch::async, [&] {
    std::string listing;
    if (auto list = software::dpkg_file_list(host, name, host.path("/var/lib/dpkg"))) {
      listing = std::move(*list);
    } else {
      // The slower way, taken only when dpkg's files gave no list; if it fails too, the file count
      // is 0.
      listing = output_of(host, "dpkg-query", {"-L", "--", name});
    }
    // The table of every process costs two passes 200 ms apart: not taken
    // when none runs one of the package's programs.
    const auto programs = processes::package_paths(listing, processes::is_usr_merged(host));
    return std::pair(core::util::split_lines(listing).size(), processes::of_listing(host, listing, [&] {
                       return processes::runs_any(host, programs) ? processes::snapshot(host) : std::vector<core::json>();
                     }));
  });
  // Declared before the futures whose tasks use it by reference. A future from std::async waits in
  // its destructor, and locals are destroyed in reverse order, so the tasks end before these
  // options do, even when an exception leaves the function.
  const std::vector<std::string> options = actions::plan::apt_cache_options(host);
  auto apt = [&](std::string_view program, std::initializer_list<std::string> args) {
    std::vector<std::string> all = options;
    all.insert(all.end(), args);
    return output_of(host, program, std::move(all));
  };
  // The apt runs do not depend on one another. The candidate's record is
  // picked from all of them by the policy's candidate: asked for it alone,
  // apt-cache works out the dependency states of every package first.
  auto show = std::async(std::launch::async, [&] { return apt("apt-cache", {"show", "--", name}); });
  auto policy = std::async(std::launch::async, [&] { return apt("apt-cache", {"policy", "--", name}); });
  auto rdepends = std::async(std::launch::async, [&] { return installed_rdepends(host, name, options); });
  // apt-mark reads the marks from extended_states alone: mostly that file
  // answers, with the policy's word on which package the name is and
  // whether it is installed. A name with an architecture is left to apt-mark.
  auto marks = core::util::read_regular_file(host.path("/var/lib/apt/extended_states"), 64u << 20);
  // The file can answer only if it was read and the name carries no architecture, such as
  // "libc6:i386".
  const bool plain = marks && name.find(':') == std::string::npos;
  // apt-mark showauto prints the name when the package is marked automatic and nothing otherwise,
  // so any visible output means yes. A failed run reads as no.
  const auto ask_apt_mark = [&] { return !core::util::trim_view(apt("apt-mark", {"showauto", name})).empty(); };
  std::future<bool> mark;
  // Started early only when the file is already ruled out; otherwise the answer has to wait for
  // the policy text.
  if (!plain) mark = std::async(std::launch::async, ask_apt_mark);
  auto [file_count, procs] = local.get();
  auto policy_text = policy.get();
  auto versions = policy_versions(policy_text);
  // The callback costs another apt-cache run, made only when the candidate's record cannot be
  // picked from the full output.
  core::json fields = record_fields(show.get(), versions, [&] {
    return apt("apt-cache", {"show", "--no-all-versions", "--", name});
  });
  bool automatic = false;
  if (!plain) {
    automatic = mark.get();
  } else {
    auto architectures = dpkg_architectures(host);
    // An unreadable architecture list is settled first: passed on, it would look like a list
    // naming no architecture. After that the files decide, and apt-mark is asked when they leave
    // doubt.
    if (architectures && architectures->empty()) automatic = ask_apt_mark();
    else if (auto told = auto_from_files(mark_records(*marks, name), architectures, name, policy_text)) automatic = *told;
    else automatic = ask_apt_mark();
  }
  return {{"name", name},
          {"fields", std::move(fields)},
          {"installed", versions.installed == std::optional<std::string>("(none)") ? core::json(nullptr)
                                                                                   : opt_json(versions.installed)},
          {"candidate", opt_json(versions.candidate)},
          {"update_available", update_available(versions)},
          {"policy", std::move(policy_text)},
          {"required_by", rdepends_entries(rdepends.get())},
          {"file_count", file_count},
          {"auto_installed", automatic},
          {"processes", std::move(procs)}};
}

// The name goes into the request path and query as it stands, so it must have passed
// validate_snap_name. Each part is fetched on its own and stays null when its reply is missing or
// misshapen, without losing the others.
core::json snap_details(const core::Host& host, const std::string& name) {
  core::json info = nullptr, channels = nullptr;
  if (auto body = core::util::unix_get_json(host, kSnapdSocket, "/v2/snaps/" + name); body && body->is_object())
    if (auto it = body->find("result"); it != body->end()) info = *it;
  // This query answers with an array of matches; the channels are taken from the first.
  if (auto body = core::util::unix_get_json(host, kSnapdSocket, "/v2/find?name=" + name); body && body->is_object())
    if (auto it = body->find("result"); it != body->end() && it->is_array() && !it->empty() && it->front().is_object())
      if (auto c = it->front().find("channels"); c != it->front().end()) channels = *c;
  auto conn = snap_connections(host, name).value;
  core::json connections = conn.is_object() && conn.contains("data") ? conn["data"] : core::json(nullptr);
  return {{"name", name}, {"info", std::move(info)}, {"channels", std::move(channels)}, {"connections", connections}};
}

core::json flatpak_details(const core::Host& host, const std::string& name) {
  auto perms = flatpak_permissions(host, name).value;
  return {{"name", name},
          {"info", output_of(host, "flatpak", {"info", name})},
          {"permissions", perms.is_object() && perms.contains("data") ? perms["data"] : core::json(nullptr)}};
}

}  // namespace

// Reads blank-line separated records and keeps those whose Package equals `name` exactly, one for
// each architecture that has a mark. With "libc6", a record of "Package: libc6", "Architecture:
// i386" and "Auto-Installed: 1" gives {arch "i386", automatic true}.
std::vector<MarkRecord> mark_records(std::string_view extended_states, std::string_view name) {
  std::vector<MarkRecord> out;
  bool ours = false;
  MarkRecord r;
  // Resets the record even when it was not kept, so that no mark or architecture leaks into the
  // next one.
  auto end_record = [&] {
    if (ours) out.push_back(std::move(r));
    ours = false;
    r = MarkRecord{};
  };
  for (auto line : core::util::split_lines(extended_states)) {
    auto t = core::util::trim_view(line);
    if (t.empty()) {
      end_record();
      continue;
    }
    const size_t colon = t.find(':');
    if (colon == std::string_view::npos) continue;
    std::string key(t.substr(0, colon));
    for (char& c : key) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);  // field names have no case
    const auto value = core::util::trim_view(t.substr(colon + 1));
    if (key == "package") ours = value == name;
    else if (key == "auto-installed") r.automatic = value == "1";
    else if (key == "architecture") r.arch = std::string(value);
  }
  // The last record may end with the text instead of a blank line.
  end_record();
  return out;
}

// True or false when the files settle the matter, nullopt when apt-mark has to be asked.
std::optional<bool> auto_from_files(const std::vector<MarkRecord>& records, const std::optional<std::string>& dpkg_arch,
                                    std::string_view name, std::string_view policy_output) {
  // Also covers an empty list: with no automatic mark under any architecture, it does not matter
  // which one the name means.
  if (std::none_of(records.begin(), records.end(), [](const MarkRecord& r) { return r.automatic; })) return false;
  const PolicyVersions v = policy_versions(policy_output);
  if (!v.installed || *v.installed == "(none)") return false;
  // The package the policy (and so apt-mark) picked for the name.
  const auto lines = core::util::split_lines(policy_output);
  // The first line of the policy is the chosen package and a colon. For the name "libc6",
  // "libc6:i386:" leaves ":i386" and so the architecture i386, "libc6:" leaves nothing, and
  // "libc6-dev:" leaves "-dev", which is another package and gives nullopt.
  std::string_view head = lines.empty() ? std::string_view() : core::util::trim_view(lines.front());
  if (!head.ends_with(':') || !head.starts_with(name)) return std::nullopt;
  head.remove_suffix(1);
  head.remove_prefix(name.size());
  std::string arch;
  if (head.starts_with(':')) arch = std::string(head.substr(1));
  else if (!head.empty()) return std::nullopt;
  // A head without an architecture means the native one, which is the first non-blank line of
  // dpkg's list.
  if (arch.empty() && dpkg_arch)
    for (auto line : core::util::split_lines(*dpkg_arch))
      if (auto t = core::util::trim_view(line); !t.empty()) {
        arch = std::string(t);
        break;
      }
  // A record without an architecture could belong to any of them, so no match by architecture
  // would be certain.
  if (std::any_of(records.begin(), records.end(), [](const MarkRecord& r) { return r.arch.empty(); }))
    return std::nullopt;
  if (arch.empty()) {
    // Only the native architecture, unnamed: its record is the name's only one.
    if (records.size() != 1) return std::nullopt;
    return records.front().automatic;
  }
  const MarkRecord* found = nullptr;
  for (const auto& r : records)
    if (r.arch == arch) {
      // Two records for the same architecture may disagree, so neither is believed.
      if (found) return std::nullopt;
      found = &r;
    }
  // No record for this architecture means it was never marked automatic, which is a plain false.
  return found && found->automatic;
}

// Turns one record into an object of texts. A repeated field overwrites the earlier one, so
// several records must be split before they come here.
core::json show_fields(std::string_view output) {
  core::json fields = core::json::object();
  std::string last;
  for (auto line : core::util::split_lines(output)) {
    // A leading space continues the field before: "Description: a tool" followed by " for tests"
    // gives "a tool\nfor tests". A continuation with no field before it is dropped.
    if (!line.empty() && line.front() == ' ') {
      if (auto it = fields.find(last); it != fields.end() && it->is_string())
        *it = it->get<std::string>() + "\n" + core::util::trim(line);
      continue;
    }
    size_t at = line.find(": ");
    if (at == std::string_view::npos) continue;
    last = std::string(line.substr(0, at));
    fields[last] = std::string(line.substr(at + 2));
  }
  return fields;
}

// Finds the one record whose Version is exactly `candidate`; nullopt when there is none or more
// than one.
std::optional<core::json> candidate_fields(std::string_view all_versions, std::string_view candidate) {
  std::optional<core::json> found;
  const auto lines = core::util::split_lines(all_versions);
  for (size_t at = 0; at < lines.size();) {
    if (lines[at].empty()) {
      ++at;
      continue;
    }
    // One record: the lines up to the next empty one.
    const size_t first = at;
    while (at < lines.size() && !lines[at].empty()) ++at;
    // The lines are views into one text, so the record is the span from the start of its first
    // line to the end of its last, without copying.
    const char* begin = lines[first].data();
    const char* end = lines[at - 1].data() + lines[at - 1].size();
    core::json record = show_fields(std::string_view(begin, static_cast<size_t>(end - begin)));
    auto version = record.find("Version");
    if (version == record.end() || !version->is_string() || version->get_ref<const std::string&>() != candidate)
      continue;
    // The same version can be listed twice with different contents, and the version alone cannot
    // tell which one apt would take.
    if (found) return std::nullopt;
    found = std::move(record);
  }
  return found;
}

core::json record_fields(std::string_view all_versions, const PolicyVersions& versions,
                         const std::function<std::string()>& show_candidate) {
  // Nothing can be installed, so there is no record to show and no command to run.
  if (versions.candidate == "(none)") return core::json::object();
  if (versions.candidate) {
    if (auto fields = candidate_fields(all_versions, *versions.candidate)) return std::move(*fields);
  } else if (core::util::trim_view(all_versions).empty()) {
    // The policy named no candidate and apt-cache show printed nothing, so asking again would
    // bring nothing.
    return core::json::object();
  }
  // Reached when the candidate's record is absent or ambiguous, or when the candidate is unknown
  // although records exist; apt-cache then makes the choice itself.
  return show_fields(show_candidate());
}

// The first line of each kind wins. Both labels are 11 characters long with their colon and space,
// hence the offset. A line that is not found leaves its version unset, which is different from the
// text "(none)".
PolicyVersions policy_versions(std::string_view output) {
  PolicyVersions v;
  for (auto line : core::util::split_lines(output)) {
    auto t = core::util::trim_view(line);
    if (!v.installed && t.starts_with("Installed: ")) v.installed = std::string(t.substr(11));
    if (!v.candidate && t.starts_with("Candidate: ")) v.candidate = std::string(t.substr(11));
  }
  return v;
}

// Versions are compared as text: installed 1.2-1 with candidate 1.2-2 gives true, while equal
// versions or a candidate of "(none)" give false.
bool update_available(const PolicyVersions& v) {
  if (!v.installed || *v.installed == "(none)") return false;
  return !v.candidate || (*v.candidate != *v.installed && *v.candidate != "(none)");
}

core::json rdepends_entries(std::string_view output) {
  core::json out = core::json::array();
  auto lines = core::util::split_lines(output);
  // The first two lines are the package's own name and the "Reverse Depends:" heading. A leading
  // '|' marks an alternative dependency and is stripped, so "  |foo" becomes "foo".
  for (size_t i = 2; i < lines.size(); ++i) {
    auto t = core::util::trim_view(lines[i]);
    while (!t.empty() && t.front() == '|') t.remove_prefix(1);
    out.push_back(std::string(t));
  }
  return out;
}

// The source chooses the name rule and the collector. The check comes first because the collectors
// put the name into command arguments and request paths unchanged; a refused name or an unknown
// source gives "unsupported" with null data.
core::Envelope details(const core::Host& host, std::string_view name, std::string_view source) {
  std::string n(name);
  if (source == "apt") {
    if (!core::util::validate_package(n))
      return modules::avail(modules::Status::Unsupported, "Invalid package", nullptr);
    return modules::ok(apt_details(host, n));
  }
  if (source == "snap") {
    if (!core::util::validate_snap_name(n))
      return modules::avail(modules::Status::Unsupported, "Invalid snap", nullptr);
    return modules::ok(snap_details(host, n));
  }
  if (source == "flatpak") {
    if (!core::util::validate_flatpak_id(n))
      return modules::avail(modules::Status::Unsupported, "Invalid app id", nullptr);
    return modules::ok(flatpak_details(host, n));
  }
  return modules::avail(modules::Status::Unsupported, "Unknown source", nullptr);
}

}  // namespace package_details

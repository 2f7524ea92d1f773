/*
 * Reads the system's present state through short command runs, /proc and file lookups, and turns
 * the answers into plain texts for the checks and the before-snapshots. A command that fails
 * yields an empty text, so callers compare strings instead of handling errors. package_states
 * records statuses and versions before a change, and version_changes compares that record with the
 * versions found later. The waiting helpers poll such readings, since some changes take effect
 * with a delay.
 */
#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "actions/verify.hpp"
#include "core/exec.hpp"
#include "core/util/text.hpp"
#include "modules/processes/readers.hpp"

namespace actions::verify {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
std::string trimmed_output(std::string_view program, const std::vector<std::string>& args) {
  auto r = core::exec::run(program, args, 30s);
  return r && r->code == 0 ? core::util::trim(r->out) : std::string();
}
}  // namespace

// dpkg's abbreviation, such as ii for installed or rc for removed with configuration files left;
// callers test its prefix.
std::string package_status(std::string_view package) {
  return trimmed_output("dpkg-query", {"-W", "-f=${db:Status-Abbrev}", std::string(package)});
}

std::string installed_version(std::string_view package) {
  return trimmed_output("dpkg-query", {"-W", "-f=${Version}", std::string(package)});
}

// A package dpkg does not know keeps its place in the list as its name and a trailing space.
std::vector<std::string> installed_versions(const std::vector<std::string>& packages) {
  std::vector<std::string> out;
  for (const auto& p : packages) out.push_back(fmt::format("{} {}", p, installed_version(p)));
  return out;
}

core::json package_states(const std::vector<std::string>& packages) {
  core::json out = core::json::object();
  for (const auto& p : packages) {
    core::json s = core::json::object();
    s["status"] = package_status(p);
    s["version"] = installed_version(p);
    out[p] = std::move(s);
  }
  return out;
}

std::string systemctl_show(std::string_view unit, bool user, std::string_view property) {
  std::vector<std::string> args;
  if (user) args.push_back("--user");
  // The -- keeps a unit name that starts with a dash from being read as an option.
  for (std::string_view a : {std::string_view("show"), std::string_view("-p"), property, std::string_view("--value"),
                             std::string_view("--"), unit})
    args.emplace_back(a);
  return trimmed_output("systemctl", args);
}

std::string lsblk_field(std::string_view device, std::string_view field) {
  auto r = core::exec::run_json("lsblk", {"-J", "-n", "-o", std::string(field), std::string(device)});
  if (!r || !r->is_object()) return {};
  auto devs = r->find("blockdevices");
  // Just the first device's own entry counts; its children, such as partitions, are not searched.
  if (devs == r->end() || !devs->is_array() || devs->empty() || !(*devs)[0].is_object()) return {};
  std::string key(field);
  // lsblk writes its JSON keys in lower case, so FSTYPE is looked up as fstype.
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  auto v = (*devs)[0].find(key);
  if (v == (*devs)[0].end()) return {};
  if (v->is_string()) return v->get<std::string>();
  if (!v->is_array()) return {};
  std::string out;
  bool first = true;
  for (const auto& e : *v) {
    // Null entries are left out: ["/", null, "/home"] becomes "/,/home".
    if (!e.is_string()) continue;
    if (!first) out += ",";
    out += e.get<std::string>();
    first = false;
  }
  return out;
}

bool wait_until(std::chrono::milliseconds limit, const std::function<bool()>& reached) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (reached()) return true;
    // Tested after the probe, so even a zero limit probes once. With instant probes and a limit of
    // 2000 ms, the last one runs at about 2100 ms.
    if (std::chrono::steady_clock::now() - start >= limit) return false;
    std::this_thread::sleep_for(150ms);
  }
}

bool wait_gone(const std::string& path) {
  return wait_until(4000ms, [&] {
    std::error_code ec;
    return !fs::exists(fs::status(path, ec));
  });
}

bool process_exited(uint32_t pid) {
  std::error_code ec;
  if (!fs::exists(fmt::format("/proc/{}", pid), ec)) return true;
  // A zombie still has its /proc entry but has finished running, so it counts as exited.
  auto state = processes::state_of(core::host(), pid);
  return state && *state == "Z";
}

std::string list_notation(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    for (unsigned char c : texts[i]) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
          else out += static_cast<char>(c);
      }
    }
    out += '"';
  }
  return out + "]";
}

std::string normalize_gsetting(std::string_view text) {
  std::string_view t = core::util::trim_view(text);
  while (t.starts_with("uint32 ")) t.remove_prefix(7);
  while (!t.empty() && t.front() == '\'') t.remove_prefix(1);
  while (!t.empty() && t.back() == '\'') t.remove_suffix(1);
  return std::string(t);
}

std::vector<std::string> version_changes(const std::vector<std::string>& packages,
                                         const std::optional<core::json>& before) {
  std::vector<std::string> out;
  for (const auto& p : packages) {
    std::optional<std::string> was;
    if (before && before->is_object()) {
      auto m = before->find(p);
      if (m != before->end() && m->is_object()) {
        auto v = m->find("version");
        if (v != m->end() && v->is_string()) was = v->get<std::string>();
      }
    }
    std::string now = installed_version(p);
    // Unchanged versions are dropped; a package with no recorded version shows ? as its old one.
    if (was.value_or("") != now) out.push_back(fmt::format("{} {} → {}", p, was ? *was : "?", now));
  }
  return out;
}

bool mode_matches(uint32_t bits, std::string_view mode) {
  std::string_view m = mode;
  while (!m.empty() && m.front() == '0') m.remove_prefix(1);
  // Mode 0755 is compared as 755; the four-digit form covers 0000, whose zeros are all stripped
  // above.
  return fmt::format("{:o}", bits) == m || fmt::format("{:04o}", bits) == mode;
}

std::string normalized_module(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '-', '_');
  return out;
}

}  // namespace actions::verify

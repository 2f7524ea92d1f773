// Reads only root may make. Password hashes never leave /etc/shadow's
// reader, and serial numbers and asset tags never leave this file.
#include <charconv>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "actions/native.hpp"
#include "core/exec.hpp"
#include "core/json.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "modules/hardware/dmidecode.hpp"
#include "modules/hardware/records.hpp"
#include "modules/security/ufw.hpp"
#include "modules/storage/smart.hpp"

namespace actions::native {
namespace {

namespace fs = std::filesystem;
using core::json;
using namespace std::chrono_literals;

// Used for smartctl only; the other commands are run without an explicit timeout.
constexpr auto kReadTimeout = 30s;

// A file that cannot be read counts as empty.
std::string text_of(const fs::path& p) { return core::util::repair_utf8(core::util::read_file(p).value_or("")); }

// Common envelope for successful reads. Callers return command errors before they get here, so the
// status is fixed.
json with_data(json data) {
  return json{{"data", std::move(data)},
              {"verification", json{{"status", "verified"}, {"detail", "Data read successfully"}}}};
}

}  // namespace

// Lists the main file's rules first, then those of the drop-ins in whatever order the directory
// yields them. The rule text is redacted before it leaves, while both flags are computed from the
// unredacted line.
json sudo_rules(const core::Host& host) {
  std::vector<fs::path> files = {host.path("/etc/sudoers")};
  std::error_code ec;
  // A missing or unreadable folder sets ec and the loop body never runs. increment(ec) is used
  // because ++ would throw on a read error.
  for (fs::directory_iterator it(host.path("/etc/sudoers.d"), ec), end; !ec && it != end; it.increment(ec))
    files.push_back(it->path());
  json out = json::array();
  for (const auto& f : files) {
    const std::string text = text_of(f);
    for (auto raw : core::util::split_lines(text)) {
      std::string_view line = core::util::trim_view(raw);
      // Sudo reads #include and #includedir as directives, not comments, so those lines are kept.
      if (line.empty() || (line.starts_with('#') && !line.starts_with("#include"))) continue;
      // The flags are plain substring tests: "%sudo ALL=(ALL:ALL) ALL" sets all, while "%ops
      // ALL=(root) ALL" does not.
      out.push_back(json{{"file", f.string()},
                         {"rule", core::util::redact(line)},
                         {"nopasswd", line.find("NOPASSWD") != std::string_view::npos},
                         {"all", line.find("ALL=(ALL") != std::string_view::npos}});
    }
  }
  return out;
}

json password_aging(const core::Host& host) {
  json out = json::array();
  const std::string text = text_of(host.path("/etc/shadow"));
  for (auto line : core::util::split_lines(text)) {
    std::vector<std::string_view> f;
    // Splits on every colon and keeps empty fields, so positions stay fixed:
    // "svc:!:19700:0:99999:7:::" gives nine fields, the last three empty. A splitter that dropped
    // empty fields would shift the ageing values.
    for (size_t start = 0;;) {
      size_t colon = line.find(':', start);
      f.push_back(line.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
    // f[7] is the highest index read below, so eight fields are the minimum; shorter lines, blank
    // ones included, are skipped.
    if (f.size() < 8) continue;
    // Field 2 is the hash: only what kind of value it is leaves here.
    const char* status = f[1].empty()                                         ? "EMPTY PASSWORD"
                         : f[1].starts_with('!') || f[1].starts_with('*') ? "locked/no password"
                                                                              : "password set";
    // The ageing values stay strings, and an unset one is passed on as an empty string.
    out.push_back(json{{"user", f[0]},
                       {"status", status},
                       {"last_change_days", f[2]},
                       {"min", f[3]},
                       {"max", f[4]},
                       {"warn", f[5]},
                       {"inactive", f[6]},
                       {"expire", f[7]}});
  }
  return out;
}

// Expects one JSON object per line, as journalctl -o json prints. A line that does not parse to an
// object is skipped, so one bad entry does not lose the rest.
json auth_events(std::string_view journal) {
  json out = json::array();
  for (auto line : core::util::split_lines(journal)) {
    auto parsed = core::json_io::parse(line);
    if (!parsed || !parsed->is_object()) continue;
    const json& e = *parsed;
    // Stays null unless a complete timestamp is parsed below.
    json ts;
    if (auto t = e.find("__REALTIME_TIMESTAMP"); t != e.end() && t->is_string()) {
      const std::string& s = t->get_ref<const std::string&>();
      int64_t v = 0;
      auto [end, err] = std::from_chars(s.data(), s.data() + s.size(), v);
      // The journal counts in microseconds and the result is in milliseconds: "1700000000123456"
      // becomes 1700000000123. Requiring end to reach the end of the string rejects values such as
      // "12x", which from_chars would otherwise accept as 12.
      if (!s.empty() && err == std::errc() && end == s.data() + s.size()) ts = v / 1000;
    }
    json comm;
    if (auto c = e.find("_COMM"); c != e.end()) comm = *c;
    std::string message;
    // journalctl writes a message with unprintable bytes as an array of numbers, not a string;
    // such an entry is kept with an empty message.
    if (auto m = e.find("MESSAGE"); m != e.end() && m->is_string()) message = core::util::redact(m->get<std::string>());
    out.push_back(json{{"ts", ts}, {"comm", comm}, {"message", message}});
  }
  return out;
}

json sshd_settings(std::string_view text) {
  json out = json::object();
  for (auto line : core::util::split_lines(text)) {
    // Only the first blank separates key from value, so "ciphers a b" gives the key ciphers and
    // the value "a b". Lines without a blank are dropped.
    size_t blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    out[std::string(line.substr(0, blank))] = std::string(line.substr(blank + 1));
  }
  return out;
}

std::string shareable_dmi(std::string_view text) {
  std::string out;
  bool first = true;
  for (auto line : core::util::split_lines(text)) {
    if (!hardware::is_shareable_dmi_line(line)) continue;
    // A flag is needed because out is still empty after a kept blank line; testing out.empty()
    // would lose the line break that follows it.
    if (!first) out.push_back('\n');
    out.append(line);
    first = false;
  }
  return out;
}

core::AppResult<json> smart_read(std::string_view output) {
  auto parsed = core::json_io::parse(output);
  if (!parsed) return core::AppError::make(core::ErrorCode::Internal, "smartctl returned no JSON");
  json report = std::move(*parsed);
  // erase by key throws on a JSON value that is not an object, hence the check. The serial number
  // has to go before the report is interpreted and returned.
  if (report.is_object()) report.erase("serial_number");
  // Must run before the report is moved into the envelope on the next line.
  json interpretation = storage::smart_findings(report);
  json out = with_data(std::move(report));
  out["interpretation"] = std::move(interpretation);
  return out;
}

// Maps a fixed set of read names to commands or files. Only smart and nvme use arg, as the device;
// the other reads ignore it, and an unmatched name is invalid input.
core::AppResult<json> privileged_read(const core::Host& host, std::string_view what, std::string_view arg) {
  const std::string device(arg);
  if (what == "smart") {
    // smartctl's exit status is a bit mask: bits 0 and 1 mean it could not
    // read the device; the others report what it found on a disk it did read.
    auto r = host.run("smartctl", {"-j", "-a", device}, kReadTimeout);
    if (!r) return std::move(r).error();
    // Exit code 64 gives 64 & 3 = 0 and the report is used; 66 gives 2 and counts as a failure.
    // That is why run is used here and not run_checked.
    if (r->code & 3) return core::exec::classify_failure("smartctl", *r);
    return smart_read(r->out);
  }
  if (what == "nvme") {
    auto v = host.run_json("nvme", {"smart-log", device, "-o", "json"});
    if (!v) return std::move(v).error();
    return with_data(std::move(*v));
  }
  if (what == "sudoers") return with_data(sudo_rules(host));
  if (what == "auth_log") {
    // The + signs join the matches as alternatives; without them, journalctl would require
    // different fields to match together. The newest 500 matching entries are returned.
    auto out =
        host.run_checked("journalctl", {"-q", "--no-pager", "-o", "json", "-n", "500", "_COMM=sshd", "+", "_COMM=sudo",
                                        "+", "_COMM=login", "+", "_COMM=gdm-password", "+", "SYSLOG_FACILITY=10"});
    if (!out) return std::move(out).error();
    return with_data(auth_events(*out));
  }
  if (what == "apparmor") {
    auto v = host.run_json("aa-status", {"--json"});
    if (!v) return std::move(v).error();
    return with_data(std::move(*v));
  }
  if (what == "ufw_status") {
    // The parser takes both listings, so a failure of either command fails the whole read.
    auto verbose = host.run_checked("ufw", {"status", "verbose"});
    if (!verbose) return std::move(verbose).error();
    auto numbered = host.run_checked("ufw", {"status", "numbered"});
    if (!numbered) return std::move(numbered).error();
    return with_data(security::parse_ufw_status(*verbose, *numbered));
  }
  if (what == "sshd_effective") {
    auto out = host.run_checked("sshd", {"-T"});
    if (!out) return std::move(out).error();
    return with_data(sshd_settings(*out));
  }
  if (what == "password_aging") return with_data(password_aging(host));
  if (what == "dmidecode_memory") {
    auto out = host.run_checked("dmidecode", {"-t", "memory"});
    if (!out) return std::move(out).error();
    // Filtering comes before parsing, so the parser sees only the lines that may be shared.
    return with_data(hardware::parse_dmidecode_memory(shareable_dmi(*out)));
  }
  return core::AppError::make(core::ErrorCode::InvalidInput, "unknown");
}

}  // namespace actions::native

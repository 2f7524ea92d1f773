/*
 * Builds one JSON description of a machine from small text files under the host's root, from
 * environment variables and from two command-line tools. overview() drives it: readers fetch text,
 * the parse functions work on that text alone, and a source that is missing mostly becomes a null
 * field instead of failing the reply. The tools' answers pass through a store in the data folder
 * under a key from facts_key, so a tool runs again only when its key changes or no answer was
 * kept. Without a boot id there is no key, and the tools run on every call.
 */
#include "modules/system/overview.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/store.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"

namespace modules::system {
namespace fs = std::filesystem;
using core::json;

namespace {

// Applies to each tool run separately, so a call that finds neither answer kept may wait for both
// in turn.
constexpr auto kToolTimeout = std::chrono::seconds(30);

// An unreadable file looks like an empty one, from which the parsers get an empty map or no model.
std::string read_or_empty(const fs::path& p) { return core::util::read_file(p).value_or(""); }

json text_or_null(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

// Null means the key is absent; a key with an empty value stays an empty string.
json os_value(const OsRelease& os, const std::string& key) {
  auto it = os.find(key);
  return it == os.end() ? json(nullptr) : json(it->second);
}

// The architecture this program was built for, as the platform names it.
constexpr const char* kArch =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "aarch64";
#elif defined(__i386__)
    "x86";
#elif defined(__arm__)
    "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    "riscv64";
#elif defined(__powerpc64__)
    "powerpc64";
#elif defined(__s390x__)
    "s390x";
#else
    "unknown";
#endif

// Logical processors: on the machine this process runs on, those it may run
// on; on another root, the processors its cpuinfo lists. At least 1.
uint64_t cpu_threads(const core::Host& host, std::string_view cpuinfo) {
  // This process's affinity says nothing about another root, so there the "processor" lines with a
  // colon are counted, and text without any gives 1.
  if (!host.local()) {
    uint64_t n = 0;
    for (std::string_view line : core::util::split_lines(cpuinfo))
      if (line.starts_with("processor") && line.find(':') != std::string_view::npos) ++n;
    return n > 0 ? n : 1;
  }
  // The fixed-size set holds 1024 processors. On a kernel with a larger mask the call fails and
  // the count comes from hardware_concurrency, which may itself answer 0 for unknown.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<uint64_t>(n);
  }
  unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? hw : 1;
}

// Ran: the properties (an empty object when loginctl refused); nothing
// when it could not run at all.
std::optional<json> ask_session(const core::Host& host, const std::string& id) {
  auto out = host.run(
      "loginctl",
      {"show-session", id, "-p", "Id", "-p", "Type", "-p", "Desktop", "-p", "Remote", "-p", "Timestamp", "-p", "Seat"},
      kToolTimeout);
  if (!out) return std::nullopt;
  // The empty object of a refusal is an answer and can be kept; the empty optional above is not.
  return out->code == 0 ? parse_session(out->out) : json::object();
}

json session_properties(const core::Host& host) {
  // Without an id in the environment, "auto" leaves the choice of session to loginctl. With id 2,
  // user 1000 and audit session 2, the key built below ends in "|2|1000|2".
  std::string id = host.env_text("XDG_SESSION_ID").value_or("auto");
  std::string key = facts_key(host, "session", "loginctl");
  if (key.empty()) return ask_session(host, id).value_or(json::object());
  // The audit session and the environment's id tell one login from the next.
  key += fmt::format("|{}|{}|{}", id, host.user_id(),
                     core::util::read_trimmed(host.path("/proc/self/sessionid")).value_or(""));
  // A loginctl that could not start says nothing of the session: asked again next time.
  return core::store::kept_for_key(core::util::data_subdir("cache") / "session-facts.json", key,
                                   [&] { return ask_session(host, id); })
      .value_or(json::object());
}

// Nothing when the tool could not run (missing, timed out): not an answer to keep.
std::optional<std::string> detect_virtualization(const core::Host& host) {
  auto out = host.run("systemd-detect-virt", {}, kToolTimeout);
  if (!out) return std::nullopt;
  std::string name = core::util::trim(out->out);
  // It ends 1 when it finds no virtualization, and says "none": an answer too.
  if (out->code == 0 || (out->code == 1 && name == "none")) return name;
  // Other exits give an empty text rather than no value, so virtualization() keeps them as an
  // answer too.
  return std::string();
}

}  // namespace

// The tool's location is part of the key, so installing or moving the tool makes it be asked
// again; a tool not found leaves that part empty. Callers must test for the empty key before using
// the store, since it cannot tell one boot from another.
std::string facts_key(const core::Host& host, std::string_view kind, std::string_view tool) {
  auto boot = core::util::read_trimmed(host.path("/proc/sys/kernel/random/boot_id"));
  if (!boot || boot->empty()) return {};
  return fmt::format("{}|{}|{}|{}", kind, host.root.string(), host.tool_lookup(std::string(tool)).value_or(""), *boot);
}

std::string virtualization(const core::Host& host) {
  std::string key = facts_key(host, "boot", "systemd-detect-virt");
  if (key.empty()) return detect_virtualization(host).value_or("");
  auto kept = core::store::kept_for_key(core::util::data_subdir("cache") / "boot-facts.json", key,
                                        [&]() -> std::optional<json> {
                                          auto v = detect_virtualization(host);
                                          if (!v) return std::nullopt;
                                          return json{{"virtualization", *v}};
                                        });
  // The kept value may come from a file, so its shape is checked first: get would throw on a value
  // that is not a string.
  if (kept && kept->is_object())
    if (auto v = kept->find("virtualization"); v != kept->end() && v->is_string()) return v->get<std::string>();
  return {};
}

OsRelease parse_os_release(std::string_view text) {
  OsRelease map;
  for (std::string_view line : core::util::split_lines(text)) {
    // Splits at the first "=", so A="x=y" gives x=y. Only double quotes are removed; single quotes
    // and backslashes stay.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view value = line.substr(eq + 1);
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    map[std::string(line.substr(0, eq))] = std::string(value);
  }
  return map;
}

OsRelease os_release(const core::Host& host) { return parse_os_release(read_or_empty(host.path("/etc/os-release"))); }

double parse_uptime(std::string_view text) {
  std::string_view t = core::util::trim_view(text);
  std::string_view token = t.substr(0, t.find_first_of(" \t\n"));
  if (token.empty()) return 0.0;
  double value = 0.0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  // The whole token must be a number: "350.47 120.10" gives 350.47, while "12x" gives 0.0.
  // from_chars ignores the locale but accepts "inf" and "nan", which is why boot_time and overview
  // handle values that are not finite.
  if (ec != std::errc() || end != token.data() + token.size()) return 0.0;
  return value;
}

double uptime_secs(const core::Host& host) {
  auto text = core::util::read_trimmed(host.path("/proc/uptime"));
  return text ? parse_uptime(*text) : 0.0;
}

std::optional<std::string> parse_cpu_model(std::string_view cpuinfo) {
  for (std::string_view line : core::util::split_lines(cpuinfo)) {
    if (line.substr(0, 10) != "model name") continue;
    size_t colon = line.find(':');
    // A first "model name" line without a colon ends the search; later lines are not tried.
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(colon + 1);
    return core::util::trim(rest.substr(0, rest.find(':')));
  }
  return std::nullopt;
}

json parse_session(std::string_view text) {
  json session = json::object();
  for (std::string_view line : core::util::split_lines(text)) {
    // Only the first "=" separates, so a value may contain more of them, and "Desktop=" gives an
    // empty string rather than no entry.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    session[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
  }
  return session;
}

std::string boot_time(double uptime, std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  // Whole seconds, truncated toward zero; saturated to the 64-bit range.
  int64_t secs = 0;
  // Converting a double outside the 64-bit range is undefined, so the limits are tested before the
  // cast, just inside the true maximum of about 9.223e18. Not-a-number comes first because it
  // fails both comparisons and would reach the cast.
  if (std::isnan(uptime))
    secs = 0;
  else if (uptime >= 9.2e18)
    secs = std::numeric_limits<int64_t>::max();
  else if (uptime <= -9.2e18)
    secs = std::numeric_limits<int64_t>::min();
  else
    secs = static_cast<int64_t>(uptime);
  // Beyond what the clock can hold the instant is meaningless anyway: it
  // stops at the clock's range instead of wrapping round. The clock counts
  // nanoseconds from 1970, so both the span and the instant it reaches from
  // now must stay within that range.
  constexpr int64_t kSpan = std::numeric_limits<int64_t>::max() / 1'000'000'000 - 1;
  const int64_t now_secs = std::chrono::duration_cast<seconds>(now.time_since_epoch()).count();
  // kSpan is 9223372035 seconds, one short of the clock's limit to leave room for the sub-second
  // part of now. With now at 1700000000, secs is held between -7523372035 and 9223372035, which
  // keeps both the span and the result representable.
  secs = std::clamp<int64_t>(secs, std::max(-kSpan, now_secs - kSpan), std::min(kSpan, now_secs + kSpan));
  return core::util::iso_from_time(now - seconds(secs));
}

core::Envelope overview(const core::Host& host) {
  // Sources in the order they are read: os-release, uptime, clock, cpuinfo, loginctl.
  OsRelease os = os_release(host);
  double uptime = uptime_secs(host);
  const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(host.wall_ms()));
  // Read once and shared by the model and the processor count.
  const std::string cpuinfo = read_or_empty(host.path("/proc/cpuinfo"));
  std::optional<std::string> cpu_model = parse_cpu_model(cpuinfo);
  json session = session_properties(host);

  auto file = [&host](const char* path) { return text_or_null(core::util::read_trimmed(host.path(path))); };
  auto dmi = [&host](const char* name) {
    return text_or_null(core::util::read_trimmed(host.path("/sys/class/dmi/id") / name));
  };

  json data = json::object();
  data["hostname"] = file("/proc/sys/kernel/hostname");
  data["kernel"] = file("/proc/sys/kernel/osrelease");
  data["kernel_version"] = file("/proc/sys/kernel/version");
  data["os"] = os_value(os, "PRETTY_NAME");
  data["version"] = os_value(os, "VERSION_ID");
  data["codename"] = os_value(os, "VERSION_CODENAME");
  data["arch"] = kArch;
  // JSON has no infinity or not-a-number, so such an uptime is sent as null, while boot_time still
  // gets the raw value and limits it itself.
  data["uptime_secs"] = std::isfinite(uptime) ? json(uptime) : json(nullptr);
  data["boot_time"] = boot_time(uptime, now);
  data["user"] = host.user_name();
  data["session"] = std::move(session);
  data["desktop"] = text_or_null(host.env_text("XDG_CURRENT_DESKTOP"));
  data["session_type"] = text_or_null(host.env_text("XDG_SESSION_TYPE"));
  data["cpu_model"] = text_or_null(cpu_model);
  data["cpu_threads"] = cpu_threads(host, cpuinfo);
  data["vendor"] = dmi("sys_vendor");
  data["product"] = dmi("product_name");
  data["product_version"] = dmi("product_version");
  data["board_vendor"] = dmi("board_vendor");
  data["board"] = dmi("board_name");
  data["bios_vendor"] = dmi("bios_vendor");
  data["bios_version"] = dmi("bios_version");
  data["bios_date"] = dmi("bios_date");
  std::error_code ec;
  // With an error code, exists answers false instead of throwing, so a failed lookup takes the
  // same branch as an absent folder.
  data["firmware"] = fs::exists(host.path("/sys/firmware/efi"), ec) ? "UEFI" : "BIOS (legacy)";
  data["virtualization"] = virtualization(host);
  return core::envelope::ok(std::move(data));
}

}  // namespace modules::system

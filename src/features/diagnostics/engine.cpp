/*
 * Tests the processor, the memory and the network path, and reports each as a list of checks with
 * a status and a readable detail. cpu_checks loads the cores with worker threads while the calling
 * thread samples sensor files into a Readings; the workers share two atomic counters and a stop
 * flag with it. memory_checks fills a private mapping with patterns and reads it back, with
 * memory_test_size giving a suitable size. network_checks_from reads nothing itself and judges
 * JSON values handed to it. Readings that are not there go through result into a note.
 */
#include "features/diagnostics/engine.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/util/json_members.hpp"
#include "core/util/text.hpp"
#include "core/util/walk.hpp"
#include "modules/network/dns.hpp"
#include "modules/network/interfaces.hpp"
#include "modules/network/routes.hpp"

namespace diagnostics {
namespace fs = std::filesystem;
using core::json;
using core::util::member_or_null;

namespace {

json check(std::string_view name, std::string_view status, std::string detail) {
  return json{{"check", name}, {"status", status}, {"detail", std::move(detail)}};
}

json result(json checks, const std::vector<std::string>& missing) {
  json out = {{"checks", std::move(checks)}};
  if (!missing.empty()) out["note"] = fmt::format("Not exposed by this machine: {}.", fmt::join(missing, ", "));
  return out;
}

std::optional<double> read_number(const fs::path& p) {
  std::FILE* f = std::fopen(p.c_str(), "re");
  if (!f) return std::nullopt;
  double v = 0;
  int n = std::fscanf(f, "%lf", &v);
  std::fclose(f);
  if (n != 1) return std::nullopt;
  return v;
}

// The files of one glob-like family: <dir>/<prefix>N/<tail>.
std::vector<fs::path> numbered(const fs::path& dir, std::string_view prefix, const fs::path& tail) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Digits alone must follow the prefix: cpu0 and cpu12 pass, while cpu and cpufreq do not.
    if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
    if (!std::all_of(name.begin() + prefix.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    fs::path p = it->path() / tail;
    if (fs::exists(p, ec)) out.push_back(p);
  }
  // Directory order is unspecified, so sorting makes it repeatable. It is text order: cpu10 comes
  // before cpu2.
  std::sort(out.begin(), out.end());
  return out;
}

struct Readings {
  std::optional<double> max_temp;            // °C
  std::optional<double> min_freq, max_freq;  // MHz
};

// Folds one pass over the sensor files into r, widening the range already there, so repeated calls
// leave the extremes of a whole period. Files that cannot be read change nothing.
void sample(const std::vector<fs::path>& freqs, const std::vector<fs::path>& temps, Readings& r) {
  for (const auto& p : freqs)
    if (auto v = read_number(p)) {
      // sysfs gives kHz: 2400000 becomes 2400 MHz.
      double mhz = *v / 1000.0;
      r.min_freq = r.min_freq ? std::min(*r.min_freq, mhz) : mhz;
      r.max_freq = r.max_freq ? std::max(*r.max_freq, mhz) : mhz;
    }
  // Zones reading zero or below are passed over. sysfs gives thousandths of a degree: 45000
  // becomes 45 °C.
  for (const auto& p : temps)
    if (auto v = read_number(p); v && *v > 0) {
      double c = *v / 1000.0;
      r.max_temp = r.max_temp ? std::max(*r.max_temp, c) : c;
    }
}

// A fixed computation with a known answer: integer mixing plus a
// floating-point series. The same on every core and every round.
uint64_t workload(uint64_t seed) {
  uint64_t x = seed;
  double acc = 0;
  for (int i = 1; i <= 20000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    acc += std::sqrt(static_cast<double>(i)) / static_cast<double>(i);
  }
  // Joins both halves, so an error in either the integer or the floating-point part can change the
  // answer. The sum is about 281, so the scaled value fits easily in 64 bits.
  return x ^ static_cast<uint64_t>(acc * 1e6);
}

}  // namespace

json cpu_checks(const core::Host& host, std::chrono::milliseconds duration, const EngineSay& say) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // Worked out once before the load starts. A round counts as wrong when it differs from this
  // value, so the seed here and in the workers must stay the same.
  const uint64_t expected = workload(0x9E3779B97F4A7C15ull);
  const fs::path cpu_dir = host.path("/sys/devices/system/cpu");
  auto freqs = numbered(cpu_dir, "cpu", "cpufreq/scaling_cur_freq");
  auto temps = numbered(host.path("/sys/class/thermal"), "thermal_zone", "temp");
  std::optional<double> rated;
  for (const auto& p : numbered(cpu_dir, "cpu", "cpufreq/cpuinfo_max_freq"))
    if (auto v = read_number(p)) rated = std::max(rated.value_or(0), *v / 1000.0);

  Readings idle, load;
  sample(freqs, temps, idle);
  say(fmt::format("Stressing {} cores for {:g} s", cores, std::chrono::duration<double>(duration).count()));
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> rounds{0}, wrong{0};
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < cores; ++i)
    workers.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        if (workload(0x9E3779B97F4A7C15ull) != expected) wrong.fetch_add(1);
        rounds.fetch_add(1, std::memory_order_relaxed);
      }
    });
  const auto end = std::chrono::steady_clock::now() + duration;
  int second = 0;
  while (std::chrono::steady_clock::now() < end) {
    // Samples about four times a second and asks for no sleep beyond the end. If the end passes
    // between the two clock readings, the difference is negative and sleep_for returns at once.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(250),
                                                                              end - std::chrono::steady_clock::now()));
    sample(freqs, temps, load);
    // Counts samples of about 250 ms, not seconds: the eighth one prints "2 s".
    if (++second % 4 == 0) say(fmt::format("{} s: {} rounds", second / 4, rounds.load()));
  }
  // The workers hold references to the locals above, so they must be joined before those go away;
  // after the join the two counts are final.
  stop = true;
  for (auto& t : workers) t.join();

  json checks = json::array();
  std::vector<std::string> missing;
  checks.push_back(
      wrong == 0 ? check("Computation", "pass", fmt::format("{} rounds on {} cores, all correct", rounds.load(), cores))
                 : check("Computation", "fail",
                         fmt::format("{} of {} rounds gave a wrong result", wrong.load(), rounds.load())));
  if (load.min_freq && load.max_freq) {
    std::string detail = fmt::format("{:.0f}–{:.0f} MHz under load", *load.min_freq, *load.max_freq);
    if (rated) detail += fmt::format(" (rated {:.0f} MHz)", *rated);
    // Compares the highest reading of all samples, so one core reaching half the rating once is
    // enough to pass. With 4000 MHz rated, 1900 warns and 2000 passes.
    bool slow = rated && *load.max_freq < *rated * 0.5;
    checks.push_back(
        check("Frequency under load", slow ? "warn" : "pass", slow ? detail + "; held below half its rating" : detail));
  } else {
    missing.emplace_back("CPU frequency");
  }
  if (load.max_temp) {
    double t = *load.max_temp;
    std::string detail = fmt::format("highest {:.0f} °C under load", t);
    if (idle.max_temp) detail += fmt::format(" ({:.0f} °C before)", *idle.max_temp);
    // Judged before rounding: 84.6 is printed as 85 °C yet still passes.
    checks.push_back(check("Temperature", t >= 95 ? "fail" : t >= 85 ? "warn" : "pass", detail));
  } else {
    missing.emplace_back("temperature sensors");
  }
  return result(std::move(checks), missing);
}

uint64_t memory_test_size(const core::Host& host) {
  std::FILE* f = std::fopen(host.path("/proc/meminfo").c_str(), "re");
  if (!f) return 0;
  char line[256];
  uint64_t kib = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "MemAvailable: %lu kB", &kib) == 1) break;
  std::fclose(f);
  // Available 2,000,000 kB gives a test of 512,000,000 bytes; 8 GiB would give 2 GiB and is cut to
  // 1 GiB. When no MemAvailable line is found, kib stays 0 and so does the result.
  return std::min<uint64_t>(kib * 1024 / 4, uint64_t{1} << 30);
}

json memory_checks(uint64_t bytes, const EngineSay& say) {
  json checks = json::array();
  // A remainder below 8 bytes is dropped. Zero words, as when memory_test_size could not read its
  // file, is reported as a missing reading and not as a failure.
  const size_t words = bytes / sizeof(uint64_t);
  if (words == 0) return result(std::move(checks), {"available memory"});
  void* mem = ::mmap(nullptr, words * sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) {
    checks.push_back(check("Allocation", "warn", fmt::format("could not reserve {} MiB to test", bytes >> 20)));
    return result(std::move(checks), {});
  }
  // volatile makes the compiler carry out the writes and reads; without it the comparison could be
  // folded away and no memory tested.
  volatile uint64_t* w = static_cast<volatile uint64_t*>(mem);
  struct Pattern {
    const char* name;
    uint64_t value;
    bool address;
  };
  // The first four fill the area with one value, so two addresses reaching the same cell would go
  // unnoticed; the last gives each word a different value and shows it.
  const Pattern patterns[] = {{"zeros", 0, false},
                              {"ones", ~uint64_t{0}, false},
                              {"checkerboard", 0x5555555555555555ull, false},
                              {"inverse checkerboard", 0xAAAAAAAAAAAAAAAAull, false},
                              {"own address", 0, true}};
  // Summed over the patterns, so a word that reads back wrong under three of them counts three
  // times.
  uint64_t bad = 0;
  for (const auto& p : patterns) {
    say(fmt::format("Pattern {} over {} MiB", p.name, (words * sizeof(uint64_t)) >> 20));
    for (size_t i = 0; i < words; ++i) w[i] = p.address ? reinterpret_cast<uint64_t>(&w[i]) : p.value;
    for (size_t i = 0; i < words; ++i)
      if (w[i] != (p.address ? reinterpret_cast<uint64_t>(&w[i]) : p.value)) ++bad;
  }
  ::munmap(mem, words * sizeof(uint64_t));
  const uint64_t mib = (words * sizeof(uint64_t)) >> 20;
  checks.push_back(bad == 0 ? check("Pattern test", "pass", fmt::format("{} MiB, 5 patterns, no errors", mib))
                            : check("Pattern test", "fail", fmt::format("{} MiB, {} words read back wrong", mib, bad)));
  return result(std::move(checks), {});
}

json network_checks_from(const json& interfaces, const json& routes, const json& dns, const json& connectivity,
                         bool local_only) {
  json checks = json::array();
  std::vector<std::string> missing;
  const json& list = member_or_null(interfaces, "interfaces");
  // An empty list is treated like a missing one: it gives a note and no check.
  if (list.is_array() && !list.empty()) {
    std::vector<std::string> up;
    uint64_t errors = 0;
    for (const auto& i : list) {
      if (!i.is_object()) continue;
      const std::string name = core::util::text_member(i, "name");
      // Added up over the listed interfaces, including lo and those that are down. Counters that
      // are absent, not integers or not positive add nothing.
      for (const char* k : {"rx_errors", "tx_errors"})
        if (auto it = i.find(k); it != i.end() && it->is_number_integer() && it->get<int64_t>() > 0)
          errors += it->get<uint64_t>();
      auto listed = [&i](const char* k) {
        const json& a = member_or_null(i, k);
        return a.is_array() && !a.empty();
      };
      if (name != "lo" && member_or_null(i, "state") == "UP" && (listed("ipv4") || listed("ipv6"))) up.push_back(name);
    }
    checks.push_back(up.empty() ? check("Interfaces", "warn", "no interface is up with an address")
                                : check("Interfaces", "pass", fmt::format("up: {}", fmt::join(up, ", "))));
    if (errors > 0) checks.push_back(check("Link errors", "warn", fmt::format("{} receive/transmit errors", errors)));
  } else {
    missing.emplace_back("interface list (ip)");
  }
  const json& gw = member_or_null(routes, "default_gateway");
  checks.push_back(gw.is_string() ? check("Default gateway", "pass", gw.get<std::string>())
                                  : check("Default gateway", "warn", "no default route"));
  std::vector<std::string> servers;
  // The second file is looked at only when the first gave no server, so the two lists are never
  // mixed. A line counts when its first word is exactly "nameserver" and a second word follows.
  for (const char* k : {"upstream_resolv_conf", "stub_resolv_conf"}) {
    const json& text = member_or_null(dns, k);
    if (!text.is_string() || !servers.empty()) continue;
    for (auto line : core::util::split_lines(text.get_ref<const std::string&>())) {
      auto words = core::util::split_words(line);
      if (words.size() >= 2 && words[0] == "nameserver") servers.emplace_back(words[1]);
    }
  }
  checks.push_back(servers.empty() ? check("DNS servers", "warn", "no name server configured")
                                   : check("DNS servers", "pass", fmt::format("{}", fmt::join(servers, ", "))));
  json out = result(std::move(checks), missing);
  if (local_only) {
    std::string note = "Local-only mode is on: gateway, name resolution and internet were not probed.";
    out["note"] = out.contains("note") ? out["note"].get<std::string>() + " " + note : note;
    return out;
  }
  struct Probe {
    const char *key, *name, *passed, *failed;
  };
  static constexpr Probe kProbes[] = {
      {"gateway_reachable", "Gateway reachable", "answers ping", "no answer to ping"},
      {"dns_ok", "Name resolution", "names resolve", "lookup failed"},
      {"internet", "Internet reachable", "reached the check page", "not reached"},
  };
  for (const Probe& p : kProbes) {
    const json& v = member_or_null(connectivity, p.key);
    // A probe without a yes or no answer gives no check at all, so a null connectivity does not
    // turn into failures.
    if (!v.is_boolean()) continue;
    const bool pass = v.get<bool>();
    out["checks"].push_back(check(p.name, pass ? "pass" : "fail", pass ? p.passed : p.failed));
  }
  return out;
}

}  // namespace diagnostics

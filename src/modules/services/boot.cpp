/*
 * Reports how long the boot took, from three systemd-analyze runs and the journal's boot list.
 * boot collects the outputs in a BootOutputs, and boot_report does all the parsing without
 * touching the host. There blame_row and boot_phases both rely on duration_ms for their figures,
 * and the slow units are picked from the blame rows already parsed. Only the first run is
 * required; the others may fail and leave their part empty.
 */
#include "modules/services/boot.hpp"

#include <chrono>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/json.hpp"
#include "core/tool_failure.hpp"
#include "core/util/numbers.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"

namespace services {
using core::json;

namespace {

bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '.'; }

bool is_unit_letter(char32_t cp) {
  if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z')) return true;
  return cp > 169 && core::util::is_alphanumeric(cp) && !(cp >= '0' && cp <= '9');
}

double unit_factor(std::string_view unit) {
  if (unit == "h") return 3'600'000;
  if (unit == "min") return 60'000;
  if (unit == "s") return 1'000;
  if (unit == "ms") return 1;
  // This is the micro sign, U+00B5. The Greek letter mu looks the same but would count 0.
  if (unit == "us" || unit == "\u00B5s") return 0.001;
  return 0;
}

// JSON has no infinity or NaN. The null also keeps such a row out of the slow units, which require
// a number.
json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// A failed run's output is no answer (systemd-analyze before the boot has
// finished).
std::optional<std::string> stdout_of(core::AppResult<core::exec::CommandOutput>&& r) {
  if (!r || r->code != 0) return std::nullopt;
  return std::move(r->out);
}

constexpr size_t kBlameLines = 40;
constexpr size_t kBoots = 10;

}  // namespace

// Walks the text in pairs of number and unit. "1min 2.345s" gives 1 x 60000, then the blank as a
// piece with no number that adds 0, then 2.345 x 1000, in all 62345.
double duration_ms(std::string_view t) {
  double total = 0;
  size_t i = 0;
  while (i < t.size()) {
    const size_t start = i;
    while (i < t.size() && is_number_char(t[i])) ++i;
    const std::string_view number = t.substr(start, i - start);
    if (i >= t.size()) break;  // a number with no unit after it
    const size_t unit_start = i;
    // Takes one code point whatever it is, so each round moves forward; a blank or a sign would
    // otherwise hold the loop in place.
    core::util::next_code_point(t, i);
    while (i < t.size()) {
      // Reads ahead on a copy of the index, so the character that ends the unit is left for the
      // next round.
      size_t j = i;
      if (!is_unit_letter(core::util::next_code_point(t, j))) break;
      i = j;
    }
    // Text such as "1.2.3" passes the character test but is no number, and counts as 0.
    const double value = core::util::parse_finite(number).value_or(0);
    total += value * unit_factor(t.substr(unit_start, i - unit_start));
  }
  return total;
}

std::optional<json> blame_row(std::string_view line) {
  const std::string_view t = core::util::trim_view(line);
  // The time itself may hold blanks, so the split is at the last one: "1min 2.345s foo.service"
  // gives the time "1min 2.345s" and the unit "foo.service".
  const size_t blank = t.rfind(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const std::string time = core::util::trim(t.substr(0, blank));
  return json{{"unit", std::string(t.substr(blank + 1))}, {"time", time}, {"ms", finite_or_null(duration_ms(time))}};
}

json boot_phases(std::string_view summary) {
  json phases = json::object();
  size_t pos = 0;
  while (pos <= summary.size()) {
    size_t plus = summary.find(" + ", pos);
    std::string_view part = core::util::trim_view(
        summary.substr(pos, plus == std::string_view::npos ? std::string_view::npos : plus - pos));
    // After the last piece the position goes one beyond the size, which ends the loop; an empty
    // summary makes a single pass and is skipped for lack of " (".
    pos = plus == std::string_view::npos ? summary.size() + 1 : plus + 3;
    const size_t open = part.find(" (");
    if (open == std::string_view::npos) continue;
    std::string_view name = part.substr(open + 2);
    // Cutting at ")" also removes the total after the last phase. "Startup finished in 2.5s
    // (kernel) + 10s (userspace) = 12.5s" gives kernel 2500 and userspace 10000.
    name = name.substr(0, name.find(')'));
    std::string_view span = part.substr(0, open);
    if (span.starts_with("Startup finished in ")) span.remove_prefix(20);
    phases[std::string(name)] = finite_or_null(duration_ms(core::util::trim_view(span)));
  }
  return phases;
}

std::string_view slow_unit_hint(std::string_view unit) {
  auto has = [&](std::string_view s) { return unit.find(s) != std::string_view::npos; };
  // The tests match any part of the unit name and the first hit wins, so a narrower name must be
  // tested before a broader one that contains it.
  if (has("NetworkManager-wait-online") || has("systemd-networkd-wait-online"))
    return "Waits for network at boot. Safe to disable on desktops that do not mount network shares at boot.";
  if (has("plymouth")) return "Boot splash timing; usually reflects other waits.";
  if (has("snapd")) return "Snap seeding/mount; often slow on first boots after updates.";
  if (has("apt-daily")) return "Package index refresh; runs in the background, not normally on the boot path.";
  if (has("docker") || has("containerd")) return "Consider socket activation so Docker starts on demand.";
  return "Check this service's logs; disable only if you do not need it.";
}

json boot_report(const BootOutputs& out) {
  const std::string summary = out.time ? core::util::trim(*out.time) : std::string();
  json blame = json::array(), slow = json::array();
  if (out.blame) {
    auto lines = core::util::split_lines(*out.blame);
    // Cut before parsing, so slow units are sought among these lines only. systemd-analyze prints
    // the slowest units first, so the cut drops the quickest.
    if (lines.size() > kBlameLines) lines.resize(kBlameLines);
    for (auto line : lines)
      if (auto row = blame_row(line)) blame.push_back(std::move(*row));
  }
  for (const auto& row : blame) {
    const json& ms = row["ms"];
    // The limit is exclusive: a unit at exactly 5.000s is not listed, one at 5.001s is.
    if (!ms.is_number() || !(ms.get<double>() > 5000.0)) continue;
    const std::string& unit = row["unit"].get_ref<const std::string&>();
    slow.push_back(json{{"unit", unit}, {"time", row["time"]}, {"recommendation", std::string(slow_unit_hint(unit))}});
  }
  json boots = json::array();
  if (out.boots) {
    // Output that does not parse, or is not an array, leaves the list of boots empty. Otherwise it
    // is walked from the back, giving the newest boot first and at most ten.
    json all = core::json_io::parse_or_null(*out.boots);
    // journalctl lists the oldest boot first.
    if (all.is_array())
      for (size_t i = all.size(); i > 0 && boots.size() < kBoots; --i) boots.push_back(std::move(all[i - 1]));
  }
  return json{{"summary", summary},
              {"phases_ms", boot_phases(summary)},
              {"blame", std::move(blame)},
              {"critical_chain", out.critical_chain.value_or("")},
              {"slow_units", std::move(slow)},
              {"boots", std::move(boots)}};
}

core::Envelope boot(const core::Host& host) {
  using std::chrono::seconds;
  BootOutputs out;
  // Without the boot's own timing there is nothing to show: an empty chart
  // and "no slow unit" would claim what nobody measured.
  auto time = host.run("systemd-analyze", {"time"}, seconds(30));
  if (!time) return core::envelope::tool_failure(time.error(), nullptr);
  // The tool did start but exited with an error, so the reason is worked out from its output; the
  // line above handles a run that gave no output at all.
  if (time->code != 0) return core::envelope::tool_failure(core::exec::classify_failure("systemd-analyze", *time), nullptr);
  out.time = std::move(time->out);
  // From here on a failure only empties its own section, because the timing already obtained is
  // worth showing alone.
  out.blame = stdout_of(host.run("systemd-analyze", {"blame", "--no-pager"}, seconds(30)));
  out.critical_chain = stdout_of(host.run("systemd-analyze", {"critical-chain", "--no-pager"}, seconds(30)));
  out.boots = stdout_of(host.run("journalctl", {"--list-boots", "-o", "json", "--no-pager"}, seconds(30)));
  return modules::ok(boot_report(out));
}

}  // namespace services

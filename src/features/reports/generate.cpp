/*
 * Builds a report's JSON from the section table of its kind. generate looks up the kind, settles
 * its period and passes a Context to build_sections, which runs the section builders side by side
 * and gathers their values and notes in table order. The "custom" kind has no table and calls
 * generate again for each chosen kind. Sections of one report can share replies through a Handoff:
 * one gives and must close it at the end, since the takers block until then. The period and
 * history helpers serve the section builders.
 */
#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/envelope.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/json_members.hpp"
#include "core/util/time.hpp"
#include "features/reports/report.hpp"
#include "modules/metrics/live.hpp"

namespace reports {
namespace {
using core::json;


// In milliseconds, like wall_ms and the lengths in Period; seven days are 604,800,000.
constexpr int64_t kDay = 86'400'000;

json host_name(const core::Host& host) {
  // A file that cannot be read and an empty one both end as null.
  auto text = core::util::read_trimmed(host.path("/proc/sys/kernel/hostname"));
  if (!text || text->empty()) return nullptr;
  return *text;
}

// Milliseconds of a "ts" value, or nothing when it is unusable.
std::optional<int64_t> ts_ms(const json& ts) {
  // Integers count as milliseconds already. Unsigned values above INT64_MAX are refused, as the
  // cast would turn them negative.
  if (ts.is_number_integer()) {
    if (ts.is_number_unsigned() && ts.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return ts.get<int64_t>();
  }
  // A fractional number ends here too, being neither integer nor string.
  if (!ts.is_string()) return std::nullopt;
  const auto& text = ts.get_ref<const std::string&>();
  if (auto t = core::util::parse_rfc3339(text)) return static_cast<int64_t>(*t) * 1000;
  std::tm tm{};
  const char* end = ::strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
  // The whole text must match, so trailing characters make it unusable. Text without a zone is
  // read as UTC: "1970-01-02 00:00:00" gives 86,400,000.
  if (!end || *end != '\0') return std::nullopt;
  return static_cast<int64_t>(::timegm(&tm)) * 1000;
}

// Mean with one decimal, halves away from zero.
double one_decimal(double v) { return std::round(v * 10.0) / 10.0; }
// JSON has no NaN or infinity, so a sum that overflowed shows as null.
json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// Left the key in the summary, right the field of a history point it is computed from.
constexpr std::pair<std::string_view, std::string_view> kSummaryFields[] = {
    {"cpu_pct", "cpu"},          {"mem_bytes", "mem"},    {"cpu_temp_c", "temp"},
    {"load1", "load1"},          {"disk_read_bps", "rd"}, {"disk_write_bps", "wr"},
    {"net_rx_bps", "rx"},        {"net_tx_bps", "tx"},    {"battery_w", "bat_w"},
};

// The sections side by side: each reads its own module (a tool run, a walk
// of the disk), so the report takes about as long as its slowest section,
// not their sum. Values and notes are gathered in table order.
json build_sections(const Kind& k, Context& c) {
  // Each builder writes notes into its own Part, so no lock is needed. `value` stands last to be
  // destroyed first: its destructor waits for a running thread, which may still use `unavailable`.
  struct Part {
    std::vector<std::string> unavailable;
    std::future<json> value;
  };
  // Sized once and not resized afterwards, because the running builders hold references to the
  // elements.
  std::vector<Part> parts(k.sections.size());
  for (size_t i = 0; i < k.sections.size(); ++i) {
    Part& part = parts[i];
    auto build = [&c, &part, fn = k.sections[i].build] {
      Context own{c.host, c.args, c.period, part.unavailable, c.handoff};
      return fn(own);
    };
    try {
      part.value = std::async(std::launch::async, build);
    } catch (const std::system_error&) {
      // No thread to spare: this section when its value is collected.
      part.value = std::async(std::launch::deferred, build);
    }
  }
  json sections = json::object();
  for (size_t i = 0; i < parts.size(); ++i) {
    // Waits for the section, or runs it here if it was deferred. An exception from a builder comes
    // out at this call.
    json v = parts[i].value.get();
    const Section& s = k.sections[i];
    // An empty key makes the value the whole "sections" object, replacing what was gathered
    // before, so it suits a table with a single section.
    if (s.key.empty())
      sections = std::move(v);
    else
      sections[std::string(s.key)] = std::move(v);
  }
  // By now each builder has finished, so the lists can be moved from without a lock.
  for (Part& part : parts)
    for (auto& note : part.unavailable) c.unavailable.push_back(std::move(note));
  return sections;
}

core::AppResult<json> custom_sections(const core::Host& host, const json& args) {
  std::vector<std::string> names;
  if (const json& listed = core::util::member_or_null(args, "sections"); listed.is_array())
    for (const json& n : listed)
      if (n.is_string()) names.push_back(n.get<std::string>());
  // Tests the list before names are looked up: an unknown name passes here and is skipped below,
  // so ["nope"] gives an empty object.
  if (names.empty()) return core::AppError::invalid("Choose at least one section");
  json sections = json::object();
  // Each distinct kind once: a list naming one kind a thousand times must
  // not run its modules a thousand times.
  std::vector<std::string_view> done;
  for (const std::string& name : names) {
    // Without this, generate would come back here with the same args and recurse without end.
    if (name == "custom") continue;
    const Kind* k = find_kind(name);
    if (!k) continue;
    if (std::find(done.begin(), done.end(), k->kind) != done.end()) continue;
    done.push_back(k->kind);
    // The same args go down, so a chosen "range" reaches the kinds without a fixed one. The first
    // error ends the whole report.
    auto nested = generate(host, k->kind, args);
    if (!nested) return std::move(nested).error();
    json report = std::move(nested).value()["data"];
    sections[name] = report.is_object() && report.contains("sections") ? std::move(report["sections"]) : json(nullptr);
  }
  return sections;
}

}  // namespace

// Wakes all waiters, as they may wait for different keys. A second reply under a key replaces the
// first.
void Handoff::give(std::string_view key, json reply) {
  {
    std::lock_guard lock(mutex_);
    given_.insert_or_assign(std::string(key), std::move(reply));
  }
  given_cv_.notify_all();
}

// Ends the waiting for keys that will not come; replies already given can still be taken.
void Handoff::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  given_cv_.notify_all();
}

// Blocks until the key is given or the handoff closed, so some other section must do one of the
// two. The reply is copied, so several takers can have it.
std::optional<json> Handoff::take(std::string_view key) {
  std::unique_lock lock(mutex_);
  given_cv_.wait(lock, [&] { return closed_ || given_.find(key) != given_.end(); });
  auto it = given_.find(key);
  if (it == given_.end()) return std::nullopt;
  return it->second;
}

std::time_t now_secs(const core::Host& host) {
  const int64_t ms = host.wall_ms();
  // Rounds down before 1970 as well: -1 ms gives (-1 - 999) / 1000 = -1, where plain division
  // would give 0.
  return static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
}

// A range not named here keeps its text and gets seven days.
Period period_of(std::string_view range) {
  int64_t len = 7 * kDay;
  if (range == "24h") len = kDay;
  else if (range == "30d") len = 30 * kDay;
  else if (range == "90d") len = 90 * kDay;
  return {std::string(range), len};
}

Period period(const json& args, std::string_view fallback) {
  if (args.is_object())
    if (auto it = args.find("range"); it != args.end() && it->is_string())
      return period_of(it->get_ref<const std::string&>());
  return period_of(fallback);
}

std::string metrics_range(const Period& p) {
  // Ranges the history answers from storage or memory as they are.
  for (std::string_view known : {"5m", "15m", "1h", "6h", "24h", "7d", "30d"})
    if (p.range == known) return p.range;
  // A range outside the list goes by its length: "90d" is longer than seven days and is answered
  // from "30d".
  if (p.length_ms <= kDay) return "24h";
  if (p.length_ms <= 7 * kDay) return "7d";
  return "30d";
}

// An entry whose time cannot be read is kept rather than lost. The cutoff itself counts as inside,
// and there is no upper limit.
bool in_period(const json& ts, int64_t length_ms, int64_t now_ms) {
  auto ms = ts_ms(ts);
  if (!ms) return true;
  return *ms >= now_ms - length_ms;
}

json series_stats(const json& points, std::string_view field) {
  if (!points.is_array()) return nullptr;
  // Starting at the opposite extremes lets the first number replace both.
  double sum = 0, max = std::numeric_limits<double>::lowest(), min = std::numeric_limits<double>::max();
  uint64_t n = 0;
  for (const json& p : points) {
    const json& value = core::util::member_or_null(p, field);
    // Points without this number do not weigh on the mean: 1, 2 and null give avg 1.5 and samples
    // 2.
    if (!value.is_number()) continue;
    const double v = value.get<double>();
    sum += v;
    max = std::max(max, v);
    min = std::min(min, v);
    ++n;
  }
  if (n == 0) return nullptr;
  return json{{"avg", finite_or_null(one_decimal(sum / static_cast<double>(n)))},
              {"max", finite_or_null(max)},
              {"min", finite_or_null(min)},
              {"samples", n}};
}

json perf_summary_of(const json& points) {
  json out = json::object();
  for (const auto& [key, field] : kSummaryFields) out[std::string(key)] = series_stats(points, field);
  // Counts the points themselves, including those that lack some fields; health_performance tests
  // it for 0.
  out["points"] = points.is_array() ? points.size() : 0;
  return out;
}

json perf_summary(const core::Host& host, std::string_view range) {
  json h = metrics::history(host, range);
  // No usable history becomes an empty array, so the summary keeps its keys, with null values and
  // 0 points.
  json points = h.is_object() && h.contains("points") && h["points"].is_array() ? std::move(h["points"]) : json::array();
  return perf_summary_of(points);
}

json temperature_point(const json& point) {
  using core::util::member_or_null;
  return json{{"ts", member_or_null(point, "ts")},
              {"temp", member_or_null(point, "temp")},
              {"temp_max", member_or_null(point, "temp_max")}};
}

const Kind* find_kind(std::string_view kind) {
  for (const Kind& k : kinds())
    if (k.kind == kind) return &k;
  return nullptr;
}

json catalog() {
  json out = json::array();
  for (const Kind& k : kinds()) out.push_back({{"kind", k.kind}, {"name", k.name}});
  return out;
}

core::AppResult<json> generate(const core::Host& host, std::string_view kind, const json& args) {
  // Taken before the sections run, so "generated" is the time the report was begun.
  std::string generated = core::util::iso_from_epoch(now_secs(host));
  const Kind* k = find_kind(kind);
  if (!k) return core::AppError::invalid("Unknown report");
  std::vector<std::string> unavailable;
  json sections;
  if (k->kind == "custom") {
    auto built = custom_sections(host, args);
    if (!built) return std::move(built).error();
    sections = std::move(built).value();
  } else {
    Handoff handoff;
    // No range leaves a default Period; a fixed range ignores the args; else "range" in the args
    // wins over the kind's own. Asked for "90d", weekly stays at "7d" while performance takes
    // "90d".
    Context c{host, args, k->range.empty() ? Period{} : k->fixed_range ? period_of(k->range) : period(args, k->range),
              unavailable, &handoff};
    if (!k->note.empty()) unavailable.emplace_back(k->note);
    sections = build_sections(*k, c);
  }
  json report = {{"kind", std::string(kind)},      {"title", std::string(k->name)},
                 {"generated", std::move(generated)}, {"host", host_name(host)},
                 {"sections", std::move(sections)},  {"unavailable", std::move(unavailable)}};
  return std::move(core::envelope::ok(std::move(report)).value);
}

}  // namespace reports

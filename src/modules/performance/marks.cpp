/*
 * Takes averaged snapshots of the live points, stores them as labelled marks in a JSON file, and
 * compares two of them figure by figure. Marking reads the newest points from the monitor, cleans
 * the label and appends the entry through the store's update. Comparing loads the file, turns each
 * text into an end, stored or made on the spot for "now", and builds one row per compared metric.
 * The public functions just supply the real monitor and file to their "_in" counterparts.
 */
#include "modules/performance/marks.hpp"

#include <array>
#include <cmath>
#include <utility>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/store.hpp"
#include "core/util/folders.hpp"
#include "core/util/regex.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"
#include "modules/metrics/live.hpp"

namespace performance {
namespace fs = std::filesystem;
using metrics::aggregate_points;
using metrics::compact_point;
using metrics::monitor;
using metrics::Point;
using metrics::Row;
using metrics::store_minute;
using metrics::to_json;
using core::json;

namespace {

// key is looked up in a snapshot's "metrics"; label and unit go to the front end unchanged.
struct Compared {
  std::string_view key, label, unit;
};

// The unit is sent apart from the name: the page writes each figure in it.
constexpr std::array<Compared, 9> kCompared = {{
    {"cpu", "CPU", "%"},
    {"mem", "RAM used", "bytes"},
    {"swap", "Swap used", "bytes"},
    {"load1", "Load (1 min)", ""},
    {"temp", "CPU temperature", "\u00b0C"},
    {"rd", "Disk read", "bytes/s"},
    {"wr", "Disk write", "bytes/s"},
    {"psi_mem", "Memory pressure", "%"},
    {"bat_w", "Battery draw", "W"},
}};

// The newest live points, newest first, averaged.
json recent_aggregate(Monitor& state) {
  std::vector<Row> rows;
  for (const Point& p : state.newest(kMarkPoints)) rows.push_back(row_of(p));
  return to_json(aggregate_points(rows));
}

// Any gap on the way, an end without metrics, a missing key, a value that is no number or not
// finite, gives nullopt and later a null cell.
std::optional<double> number_in(const json& end, std::string_view key) {
  if (!end.is_object()) return std::nullopt;
  auto m = end.find("metrics");
  if (m == end.end() || !m->is_object()) return std::nullopt;
  auto v = m->find(key);
  if (v == m->end() || !v->is_number()) return std::nullopt;
  double d = v->get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// JSON has no infinity or NaN, and a difference or quotient of two finite numbers can still
// overflow.
json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(); }

// find is called on an object here: resolve_mark returns no other kind. A stored mark without a
// label gives null.
json label_of(const json& end) {
  auto it = end.find("label");
  return it == end.end() ? json() : *it;
}

}  // namespace

fs::path marks_path() { return core::util::data_dir() / "perf-marks.json"; }

std::string clean_label(std::string_view label) {
  // Static, so the pattern is compiled on the first call and reused.
  static const core::util::Regex kDropped(R"([^\p{Alphabetic}\p{N} ._\-])");
  std::string kept = kDropped.replace_all(label, "");
  // The first 60 characters; the text is UTF-8, so count lead bytes only.
  size_t chars = 0, i = 0;
  for (; i < kept.size(); ++i) {
    if (core::util::is_utf8_continuation(kept[i])) continue;
    if (chars == 60) break;
    ++chars;
  }
  // i is a byte offset that stops at the lead byte of character 61, so no character is cut in
  // half: 70 two-byte letters keep 120 bytes.
  kept.resize(i);
  return kept;
}

core::AppResult<json> mark_in(std::string_view label, Monitor& state, const core::Host& host, const fs::path& file) {
  std::vector<Row> rows;
  for (const Point& p : state.newest(kMarkPoints)) rows.push_back(row_of(p));
  json snapshot;
  if (!rows.empty()) {
    snapshot = to_json(aggregate_points(rows));
  } else {
    // Without live points the last point is used, and a new sample is taken if there is none
    // either. "samples" is then 0, which tells such a mark from an averaged one.
    auto last = state.last();
    snapshot = to_json(compact_point(last ? *last : state.sample(host, store_minute)));
  }
  json entry{{"id", fmt::format("m{}", core::util::now_ms_system())},
             {"label", clean_label(label)},
             {"ts", core::util::now_iso()},
             {"metrics", std::move(snapshot)},
             {"samples", rows.size()}};
  auto saved = core::store::update<std::vector<json>>(file, [&entry](std::vector<json>& list) {
    // Measured before the append: with 100 marks stored, the new one makes 101 and the oldest at
    // the front is dropped.
    const bool full = list.size() >= kMaxMarks;
    list.push_back(entry);
    if (full) list.erase(list.begin());
  });
  if (!saved) return std::move(saved).error();
  // Answers the entry from the saved list, where the append put it last.
  return saved.value().back();
}

core::AppResult<json> mark(const core::Host& host, const std::string& label) {
  return mark_in(label, monitor(host), host, marks_path());
}

json marks() { return json(core::store::load_json<std::vector<json>>(marks_path())); }

// "now" cannot hide a mark made here, as those ids start with "m" and go on with a number. Entries
// of the file that are not objects are passed over.
std::optional<json> resolve_mark(const std::vector<json>& marks, std::string_view text, Monitor& state) {
  if (text == "now") return json{{"label", "Now"}, {"metrics", recent_aggregate(state)}};
  for (const json& m : marks) {
    if (!m.is_object()) continue;
    auto id = m.find("id");
    if (id != m.end() && id->is_string() && id->get_ref<const std::string&>() == text) return m;
  }
  return std::nullopt;
}

json compare_row(std::string_view key, std::string_view label, std::string_view unit, const json& from, const json& to) {
  auto before = number_in(from, key);
  auto after = number_in(to, key);
  // Both start as null and stay so when either end lacks the figure.
  json change, pct;
  if (before && after) {
    change = finite_or_null(*after - *before);
    // From 40 to 50 the change is 10 and pct is 25. From 0 to 50 the change is 50 and pct stays
    // null, as there is no base to divide by.
    if (std::fabs(*before) > 1e-9) pct = finite_or_null((*after - *before) / *before * 100);
  }
  return json{{"metric", label},
              {"unit", unit},
              {"before", before ? json(*before) : json()},
              {"after", after ? json(*after) : json()},
              {"change", std::move(change)},
              {"pct", std::move(pct)}};
}

// The file is loaded once, so both ends come from the same list. A figure missing on either side
// still gets its row, with nulls.
json compare_in(std::string_view from, std::string_view to, Monitor& state, const fs::path& file) {
  auto list = core::store::load_json<std::vector<json>>(file);
  auto a = resolve_mark(list, from, state);
  auto b = resolve_mark(list, to, state);
  if (!a || !b) return json{{"error", "mark not found"}};
  json rows = json::array();
  for (const Compared& what : kCompared) rows.push_back(compare_row(what.key, what.label, what.unit, *a, *b));
  return json{{"before", label_of(*a)}, {"after", label_of(*b)}, {"rows", std::move(rows)}};
}

json compare(const std::string& from, const std::string& to) {
  return compare_in(from, to, monitor(), marks_path());
}

}  // namespace performance

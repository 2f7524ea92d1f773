/*
 * Decides which recovery points may go, and builds the matching arguments for restic and borg.
 * retention_removals collects the names to keep in one set, first by plain count, then by day,
 * month and week through keep_newest_per_key, then by what kept tar archives depend on; the names
 * left over are returned. The steps only add to that set, so a name kept by one rule is never
 * dropped by another. The newest name is taken from the end of the list, so the input must be
 * ascending.
 */
#include "modules/backup/retention.hpp"

#include <algorithm>
#include <ctime>
#include <set>
#include <type_traits>

#include <fmt/core.h>

#include "core/util/text.hpp"
#include "modules/backup/layout.hpp"

namespace backup {

// The size is tested before name[bytes] is read, so a name of exactly `bytes` bytes is not read
// past its end. "2024-05-17_0300" gives "2024-05-17" with 10 and "2024-05" with 7.
std::string prefix_key(std::string_view name, size_t bytes) {
  if (name.size() < bytes || (name.size() > bytes && core::util::is_utf8_continuation(name[bytes])))
    return std::string(name);
  return std::string(name.substr(0, bytes));
}

std::optional<int> weekly_key(std::string_view name) {
  if (name.size() < 10) return std::nullopt;
  const std::string date(name.substr(0, 10));
  std::tm tm{};
  const char* end = ::strptime(date.c_str(), "%Y-%m-%d", &tm);
  // Parsing must use up all ten characters: "2024-05-1x" stops at the x and gives no key.
  if (!end || *end != '\0') return std::nullopt;
  const int year = tm.tm_year + 1900, month = tm.tm_mon + 1, day = tm.tm_mday;
  // timegm normalises an impossible date (Feb 30): refuse those.
  std::tm norm = tm;
  norm.tm_hour = 12;
  // Feb 30 of 2023 comes back as March 2, so month and day no longer match. The call also fills in
  // the weekday and day of the year that %V is worked out from.
  if (::timegm(&norm) == -1 || norm.tm_mon + 1 != month || norm.tm_mday != day) return std::nullopt;
  char week[4];
  std::strftime(week, sizeof week, "%V", &norm);
  // 2024-05-17 lies in ISO week 20 and gives 202420.
  return year * 100 + std::atoi(week);
}

namespace {

// Walks from the newest name back and keeps the first one met for a key, until `count` different
// keys are seen. With a count of 2 and names from the 1st, twice the 2nd, and the 3rd, it keeps
// the 3rd and the later of the 2nd. A name without a key uses up none of the count; one already in
// `keep` does.
template <class KeyOf>
void keep_newest_per_key(const std::vector<std::string>& names, uint32_t count, KeyOf key_of,
                         std::set<std::string>& keep) {
  if (count == 0) return;
  std::set<std::remove_cvref_t<decltype(*key_of(std::string()))>> seen;
  for (auto it = names.rbegin(); it != names.rend() && seen.size() < count; ++it) {
    auto key = key_of(*it);
    if (!key) continue;
    if (seen.insert(*key).second) keep.insert(*it);
  }
}

bool is_full(const std::string& name) { return name.find("-full") != std::string::npos; }
bool is_differential(const std::string& name) { return name.find("-differential") != std::string::npos; }

}  // namespace

std::vector<std::string> retention_removals(const std::vector<std::string>& names, const Retention& r, bool chains) {
  const size_t n = std::max<uint32_t>(r.keep_last, 1);
  // Also keeps the iterator arithmetic on the next line inside the list.
  if (n >= names.size()) return {};
  std::set<std::string> keep(names.end() - static_cast<std::ptrdiff_t>(n), names.end());
  keep_newest_per_key(names, r.keep_daily, [](const std::string& s) { return std::optional(prefix_key(s, 10)); }, keep);
  keep_newest_per_key(names, r.keep_monthly, [](const std::string& s) { return std::optional(prefix_key(s, 7)); },
                      keep);
  keep_newest_per_key(names, r.keep_weekly, [](const std::string& s) { return weekly_key(s); }, keep);
  if (chains) {
    // The newest full archive stays even when no count selects it.
    for (auto it = names.rbegin(); it != names.rend(); ++it)
      if (is_full(*it)) {
        keep.insert(*it);
        break;
      }
    // Newest first, so what a kept archive needs is marked before it is reached.
    for (size_t i = names.size(); i-- > 0;) {
      if (!keep.count(names[i]) || is_full(names[i])) continue;
      if (is_differential(names[i])) {
        for (size_t j = i; j-- > 0;)
          if (is_full(names[j])) {
            keep.insert(names[j]);
            break;
          }
      } else if (i > 0) {
        // The loop reaches this predecessor next, so the marking runs back link by link until a
        // full archive: with full, inc1, inc2 and only inc2 kept by count, all three stay.
        keep.insert(names[i - 1]);
      }
    }
  }
  std::vector<std::string> out;
  for (const auto& name : names)
    if (!keep.count(name)) out.push_back(name);
  return out;
}

// A keep_last of 0 is raised to 1, as in retention_removals. The tag is the one snapshot_rows
// lists by, so pruning and listing cover the same snapshots.
std::vector<std::string> restic_forget_args(const Job& job) {
  const auto& r = job.retention;
  return {"forget",
          "--prune",
          "--tag",
          "zorq-" + job.id,
          fmt::format("--keep-last={}", std::max<uint32_t>(r.keep_last, 1)),
          fmt::format("--keep-daily={}", r.keep_daily),
          fmt::format("--keep-weekly={}", r.keep_weekly),
          fmt::format("--keep-monthly={}", r.keep_monthly)};
}

std::vector<std::string> borg_prune_args(const Job& job) {
  const auto& r = job.retention;
  return {"prune",
          "--list",
          fmt::format("--keep-last={}", std::max<uint32_t>(r.keep_last, 1)),
          fmt::format("--keep-daily={}", r.keep_daily),
          fmt::format("--keep-weekly={}", r.keep_weekly),
          fmt::format("--keep-monthly={}", r.keep_monthly),
          "--glob-archives=" + borg_archive_glob(job)};
}

}  // namespace backup

/*
 * Works out from the distribution's release table how many days of security support the running
 * release has left, and words a status and advice from that. lifecycle() picks the table by
 * os-release, splits it into rows, finds the row by code name and compares its dates with the
 * local day. Rows are views into the table's text, so that text has to live until the reply is
 * built. A table that cannot be read and a release that is not listed each get their own early
 * answer.
 */
#include "features/compliance/lifecycle.hpp"

#include <sys/stat.h>

#include <ctime>
#include <string>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"
#include "modules/mod.hpp"
#include "modules/system/overview.hpp"

namespace compliance {
namespace fs = std::filesystem;
using namespace std::chrono;
namespace {

// The real table is a few kilobytes; anything near this is not it.
constexpr size_t kTableCap = 16u << 20;

// Takes plain digits only, so signs and spaces are refused. The callers' limit of four digits also
// keeps `v` far from overflowing.
std::optional<int> number(std::string_view s, size_t min, size_t max) {
  if (s.size() < min || s.size() > max) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Pads with zeros: 9 April 2025 gives "2025-04-09".
std::string day_text(sys_days d) {
  const year_month_day ymd{d};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

core::json optional_day(const std::optional<sys_days>& d) { return d ? core::json(day_text(*d)) : core::json(nullptr); }

// The file's last modification time, which tells how old the table is; null when stat fails.
core::json status_time(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return nullptr;
  const auto t = system_clock::time_point(
      duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)));
  return core::util::iso_from_time(t);
}

// What sets one distribution's table apart: where its extended and server
// support dates stand (0: none), whether a version names an LTS release, and
// the advice for the two states that name its extended support.
struct Distribution {
  std::string_view table;
  size_t server_field, esm_field;
  bool lts_in_version;
  std::string_view ending_soon, esm_only;
};

// Field numbers count from 0, so 6 and 7 are the seventh and eighth columns. 0 can mean "none"
// because column 0 holds the version.
constexpr Distribution kUbuntu{
    kReleaseTable, 6, 7, true,
    "Standard support ends within 6 months. Plan an upgrade to the latest LTS or enable Ubuntu Pro (ESM) for extended "
    "security maintenance.",
    "Standard support has ended. Only Ubuntu Pro (ESM) subscribers receive security updates; upgrade to a supported "
    "release."};
// debian.csv: version, codename, series, created, release, eol, eol-lts, eol-elts.
constexpr Distribution kDebian{
    kDebianReleaseTable, 0, 6, false,
    "Standard support ends within 6 months. Plan an upgrade to the next stable release; Debian LTS then covers part "
    "of the archive for a while.",
    "Standard support has ended. Debian LTS publishes security updates for part of the archive only; upgrade to a "
    "supported release."};

// ID is tried before the ID_LIKE words, and those in their order: an unknown ID with ID_LIKE
// "ubuntu debian" gets Ubuntu's table, with "debian ubuntu" Debian's.
const Distribution& distribution_of(const modules::system::OsRelease& release) {
  std::vector<std::string_view> names;
  if (auto id = release.find("ID"); id != release.end()) names.push_back(id->second);
  if (auto like = release.find("ID_LIKE"); like != release.end())
    for (auto word : core::util::split_fields(like->second, ' ')) names.push_back(word);
  for (auto name : names) {
    if (name == "debian") return kDebian;
    if (name == "ubuntu") return kUbuntu;
  }
  return kUbuntu;
}

}  // namespace

// The fields point into `text`, which must outlive the result.
std::vector<std::vector<std::string_view>> release_rows(std::string_view text) {
  std::vector<std::vector<std::string_view>> rows;
  const auto lines = core::util::split_lines(text);
  // Starts at 1 to pass over the header; an empty text or a lone header gives no rows.
  for (size_t i = 1; i < lines.size(); ++i) {
    auto fields = core::util::split_fields(lines[i], ',');
    // Guarantees fields 0 to 5, which lifecycle() reads without checking the size.
    if (fields.size() >= 6) rows.push_back(std::move(fields));
  }
  return rows;
}

std::optional<sys_days> release_date(std::string_view field) {
  const std::string_view t = core::util::trim_view(field);
  const auto parts = core::util::split_fields(t, '-');
  if (parts.size() != 3) return std::nullopt;
  // The year needs four digits, month and day one or two: "2025-4-9" is accepted, "25-04-09" is
  // not.
  auto y = number(parts[0], 4, 4), m = number(parts[1], 1, 2), d = number(parts[2], 1, 2);
  if (!y || !m || !d) return std::nullopt;
  const year_month_day ymd{year(*y), month(static_cast<unsigned>(*m)), day(static_cast<unsigned>(*d))};
  // Refuses days the calendar lacks, such as 2025-02-30, which pass the digit checks.
  if (!ymd.ok()) return std::nullopt;
  return sys_days(ymd);
}

sys_days local_day(int64_t ms) {
  const std::time_t now = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm counts years from 1900 and months from 0, so 125 and 3 stand for April 2025.
  return sys_days(year_month_day{year(tm.tm_year + 1900), month(static_cast<unsigned>(tm.tm_mon + 1)),
                                 day(static_cast<unsigned>(tm.tm_mday))});
}

core::Envelope lifecycle(const core::Host& host) {
  // Taken once, so all day counts below refer to the same date even if midnight passes meanwhile.
  const sys_days today = local_day(host.wall_ms());
  const auto release = modules::system::os_release(host);
  const auto cn = release.find("VERSION_CODENAME");
  const std::string codename = cn != release.end() ? cn->second : std::string();

  const Distribution& dist = distribution_of(release);
  const fs::path table = host.path(dist.table);
  // Any failure to read the table, not just its absence, leads to the answer that names the
  // package.
  auto raw = core::util::read_regular_file(table, kTableCap);
  if (!raw)
    return modules::avail(modules::Status::MissingDependency,
                          "Support dates need the distro-info-data package (sudo apt install distro-info-data).",
                          {{"codename", codename}});
  // The fields end up in the JSON reply, and the JSON library throws on invalid UTF-8 when it
  // writes text out. Kept in a named variable because `rows` points into it.
  const std::string text = core::util::repair_utf8(std::move(*raw));
  const auto rows = release_rows(text);

  // No code name matches nothing, not a row with an empty series field.
  const std::vector<std::string_view>* row = nullptr;
  for (const auto& r : rows)
    if (!codename.empty() && r[2] == codename) {
      row = &r;
      break;
    }
  if (!row)
    return modules::avail(
        modules::Status::Partial,
        fmt::format("Release '{}' is not listed in {}; the file may be outdated.", codename, dist.table),
        {{"codename", codename}});
  const auto& f = *row;

  const auto standard = release_date(f[5]);
  // Gives nothing for field 0 and for a row too short to have the field, as rows are only sure to
  // have six.
  auto field_date = [&](size_t i) { return i > 0 && f.size() > i ? release_date(f[i]) : std::nullopt; };
  const auto server = field_date(dist.server_field);
  const auto esm = field_date(dist.esm_field);
  // Plain numbers with a flag each: no optional for the compiler to doubt.
  const bool has_days = standard.has_value(), has_esm = esm.has_value();
  // Negative once the date has passed: an end on 30 April seen on 9 April gives 21, seen on 2 May
  // it gives -2.
  const int64_t days_left = has_days ? (*standard - today).count() : 0;
  const int64_t esm_left = has_esm ? (*esm - today).count() : 0;
  const core::json days_json = has_days ? core::json(days_left) : core::json(nullptr);
  const core::json esm_json = has_esm ? core::json(esm_left) : core::json(nullptr);

  std::string_view status, advice;
  // The order of the tests matters, as each relies on the ones before it having failed. 181 days
  // left is "supported", 180 down to 0 is "ending_soon", so the last day itself still counts, and
  // from -1 on the extended date decides.
  if (has_days && days_left > 180) {
    status = "supported";
    advice = "This release receives standard security updates.";
  } else if (has_days && days_left >= 0) {
    status = "ending_soon";
    advice = dist.ending_soon;
  } else if (has_esm && esm_left >= 0) {
    // Also reached when the standard date is unreadable but the extended one still lies ahead.
    status = "esm_only";
    advice = dist.esm_only;
  } else if (has_days) {
    status = "unsupported";
    advice = "This release no longer receives security updates. Upgrade to a supported release as soon as possible.";
  } else {
    // No readable standard date, and the extended one is missing or past.
    status = "unknown";
    advice = "Support dates could not be determined.";
  }

  // The last published LTS in file order; a future or unreadable release date never counts.
  core::json latest = nullptr;
  for (const auto& r : rows) {
    // For Debian this skips every row, so "latest_lts" stays null.
    if (!dist.lts_in_version || r[0].find("LTS") == std::string_view::npos) continue;
    const auto released = release_date(r[4]);
    if (released && *released <= today) latest = {{"version", r[0]}, {"codename", r[2]}, {"released", r[4]}};
  }

  // The JSON copies the views, so the reply does not depend on `text`. "released" and
  // "standard_support_ends" are the table's own text, while the server and extended dates are
  // parsed and rewritten, or null. The compliance checklist reads "status", "release" and
  // "standard_support_ends" by these names.
  return modules::ok({{"release", f[0]},
                      {"codename", codename},
                      {"series_name", f[1]},
                      {"released", f[4]},
                      {"lts", dist.lts_in_version && f[0].find("LTS") != std::string_view::npos},
                      {"standard_support_ends", f[5]},
                      {"server_support_ends", optional_day(server)},
                      {"esm_ends", optional_day(esm)},
                      {"days_left", days_json},
                      {"esm_days_left", esm_json},
                      {"status", status},
                      {"advice", advice},
                      {"latest_lts", std::move(latest)},
                      {"source", dist.table},
                      {"source_updated", status_time(table)}});
}

}  // namespace compliance

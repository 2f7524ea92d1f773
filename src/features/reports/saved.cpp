/*
 * Saves generated reports as files in one folder, removes the oldest beyond a fixed number, and
 * lists both the saved files and the change history. generate_and_save runs the whole chain:
 * generate, redact, write, list the folder, delete what surplus() picks. Age is judged by the time
 * stamp in a file's name, not by its modification time, so the name built there and the pattern
 * read by stamp_of must change together.
 */
#include "features/reports/saved.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/history.hpp"
#include "core/json.hpp"
#include "core/store.hpp"
#include "core/util/folders.hpp"
#include "core/util/json_members.hpp"
#include "core/util/redact.hpp"
#include "core/util/time.hpp"
#include "features/reports/report.hpp"

namespace reports {
namespace fs = std::filesystem;
using core::json;

namespace {

// The "%Y%m%d-%H%M%S" a saved name ends in before ".json", as one sortable
// text; empty when the name has none.
std::string stamp_of(std::string_view name) {
  constexpr std::string_view ext = ".json";
  // At least 21 characters: 15 of stamp, the hyphen before it and 5 of ".json".
  if (name.size() < 15 + 1 + ext.size() || !name.ends_with(ext)) return {};
  std::string_view s = name.substr(name.size() - ext.size() - 15, 15);
  if (name[name.size() - ext.size() - 16] != '-') return {};
  for (size_t i = 0; i < s.size(); ++i) {
    bool digit = s[i] >= '0' && s[i] <= '9';
    // Index 8 is the hyphen between the 8 date digits and the 6 time digits; the other places must
    // be digits. Only the shape is checked, not whether the date exists.
    if (i == 8 ? s[i] != '-' : !digit) return {};
  }
  return std::string(s);
}

}  // namespace

fs::path reports_folder() {
  fs::path dir = core::util::data_subdir("reports");
  std::error_code ec;
  // The error is not looked at: if the folder could not be made, the caller's own write or listing
  // runs into it.
  fs::create_directories(dir, ec);
  // Reports name the machine's packages, ports and accounts: the owner's only.
  ::chmod(dir.c_str(), 0700);
  return dir;
}

std::vector<std::string> surplus(std::vector<std::string> names, size_t keep, std::string_view spare) {
  std::vector<std::string> out;
  if (names.size() <= keep) return out;
  // Stamps have a fixed width with the largest unit first, so text order is time order. Names
  // without a stamp compare as empty and come first; equal stamps fall back to the name.
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    std::string sa = stamp_of(a), sb = stamp_of(b);
    return sa != sb ? sa < sb : a < b;
  });
  // With 5 names and keep at 3, the 2 oldest are picked. If the spare is among them it is passed
  // over and the next oldest goes instead.
  size_t extra = names.size() - keep;
  for (const std::string& n : names) {
    if (out.size() == extra) break;
    if (n != spare) out.push_back(n);
  }
  return out;
}

core::AppResult<std::string> generate_and_save(const core::Host& host, std::string_view kind) {
  auto reply = generate(host, kind, json::object());
  if (!reply) return std::move(reply).error();
  // Only the reply's "data" is saved, without the envelope around it.
  json report = std::move(reply).value()["data"];
  fs::path dir = reports_folder();
  std::string name = fmt::format("{}-{}.json", kind, core::util::file_stamp(now_secs(host)));
  fs::path path = dir / name;
  // The replace alone: a path lock would leave its lock file in the folder,
  // listed and counted as a report.
  auto saved = core::store::replace_file(path, core::json_io::dump_pretty(core::util::redact_value(report)), 0600);
  if (!saved) return std::move(saved).error();

  // Clearing out starts only after the new file is written, so a failed save deletes nothing.
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  // An incomplete listing must not decide what to delete. The caller gets an error here although
  // the new report is already saved.
  if (ec) return core::AppError::from_io(ec);
  // A failed deletion is ignored; the entry is counted again at the next save.
  for (const std::string& old : surplus(std::move(names), kSavedKept, name)) fs::remove_all(dir / old, ec);
  return path.string();
}

// Entries must be objects, as value() throws on other types. Names that begin with the same kind
// come out newest first.
void sort_by_name(json& entries) {
  if (!entries.is_array()) return;
  std::stable_sort(entries.begin(), entries.end(), [](const json& a, const json& b) {
    return a.value("name", std::string()) > b.value("name", std::string());
  });
}

core::Envelope saved() {
  json out = json::array();
  std::error_code ec;
  for (fs::directory_iterator it(reports_folder(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code size_ec;
    // Directories and other non-regular entries are listed with size 0.
    uint64_t size = it->is_regular_file(size_ec) ? it->file_size(size_ec) : 0;
    // On failure file_size returns the largest possible number, which must not reach the list.
    if (size_ec) size = 0;
    out.push_back({{"file", it->path().string()}, {"name", it->path().filename().string()}, {"size", size}});
  }
  sort_by_name(out);
  return core::envelope::ok(std::move(out));
}

json change_history(uint64_t limit, const std::optional<std::string>& module) {
  json out = json::array();
  // The limit counts operations read, before the filter: with a limit of 500 and 20 of those from
  // the module, 20 come back even if older ones exist.
  for (json& e : core::history::history_log().read_recent(static_cast<size_t>(limit))) {
    if (module && core::util::member_or_null(e, "module") != *module) continue;
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace reports

/*
 * Exports the configuration files as one JSON bundle and imports such a bundle again. Export reads
 * each name in CONFIG_FILES, masks secrets unless told otherwise, and writes a private file.
 * Import reads and parses the bundle, passes its members through check_bundle, and only then
 * copies the current files to a backup folder and replaces them. The checks work on the same JSON
 * object that is written afterwards, so a change made by a check reaches the disk.
 */
#include "app/config_exchange.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "app/prefs.hpp"
#include "core/history.hpp"
#include "core/json.hpp"
#include "core/store.hpp"
#include "core/store/automation.hpp"
#include "core/store/backup.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"
#include "core/util/validate.hpp"
#include "modules/automation/rules.hpp"
#include "modules/backup/jobs.hpp"
#include "modules/cleanup/scan.hpp"
#include "modules/mod.hpp"
#include "modules/notifications/rules.hpp"

namespace app {
namespace fs = std::filesystem;
using core::AppError;
using core::json;

namespace {

// A bundle holds six stored files; each is bounded by the store's own cap.
constexpr size_t kBundleCap = 6 * core::store::kStoredFileCap + (1u << 20);

// Drops the reader's "JSON: " prefix, six characters long, because in_file later puts the file
// name in front: the result reads "settings.json: ..." without a second label.
std::string reader_message(const AppError& e) {
  std::string_view why = e.message;
  if (why.starts_with("JSON: ")) why.remove_prefix(6);
  return std::string(why);
}

AppError in_file(std::string_view file, std::string_view message) {
  return AppError::invalid(fmt::format("{}: {}", file, message));
}

// The save checks see records; a list file must be an array of them.
template <class R>
core::AppResult<std::vector<R>> read_list(const json& v) {
  // The first record that cannot be read rejects the whole list, so callers never see a partial
  // one.
  if (!v.is_array()) return AppError::invalid("expected a list");
  std::vector<R> out;
  for (const auto& item : v) {
    auto r = R::deserialize_value(item);
    if (!r) return AppError::invalid(reader_message(r.error()));
    out.push_back(std::move(r).value());
  }
  return out;
}

// The parsed Prefs serve the check alone. Import writes the JSON value itself, not a value rebuilt
// from Prefs.
core::AppResult<void> check_settings(const json& v) {
  if (!v.is_object()) return AppError::invalid("expected an object");
  auto p = Prefs::deserialize_value(v);
  if (!p) return AppError::invalid(reader_message(p.error()));
  return validate_prefs(*p);
}

// Takes its argument by mutable reference, unlike the other checks, because the webhook address
// may have to change before it is written.
core::AppResult<void> check_alert_rules(json& v) {
  if (!v.is_object()) return AppError::invalid("expected an object");
  auto r = notifications::Rules::deserialize_value(v);
  if (!r) return AppError::invalid(reader_message(r.error()));
  notifications::Rules rules = std::move(r).value();
  if (auto ok = notifications::check_rules(rules); !ok) return ok;
  // What is written carries the address as the check settled it (a masked
  // one replaced by the stored address), everything else as it stands.
  if (rules.webhook_url)
    v["webhook_url"] = *rules.webhook_url;
  else
    v.erase("webhook_url");
  return {};
}

core::AppResult<void> check_backup_jobs(const json& v) {
  auto jobs = read_list<core::store::Job>(v);
  if (!jobs) return std::move(jobs).error();
  // Built once and shared by all the jobs. Each job is checked against the full list from the
  // bundle, not against the jobs stored on this machine.
  const backup::SaveContext ctx = backup::machine_context(core::host());
  for (const auto& job : *jobs)
    if (auto checked = backup::check_job(job, *jobs, ctx); !checked) return std::move(checked).error();
  return {};
}

// A backup action names a job of the bundle when the bundle carries jobs.
core::AppResult<void> check_automations(const json& v, const json* bundle_jobs) {
  // Without a list of jobs in the bundle, the lookups from real() stay in use.
  auto rules = read_list<core::store::Automation>(v);
  if (!rules) return std::move(rules).error();
  automation::SaveLookups lookups = automation::SaveLookups::real();
  if (bundle_jobs && bundle_jobs->is_array()) {
    lookups.backup_job = [bundle_jobs](std::string_view id) -> std::optional<AppError> {
      // CONFIG_FILES puts automations before backup jobs, so these jobs have not been checked yet.
      // Each element's shape is therefore tested here before its id is read, and the id must also
      // pass valid_job_id. The captured pointer refers to the caller's bundle, which outlives the
      // lookups.
      for (const auto& j : *bundle_jobs)
        if (j.is_object() && j.contains("id") && j["id"].is_string() && j["id"].get<std::string>() == id &&
            backup::valid_job_id(id))
          return std::nullopt;
      return AppError::make(core::ErrorCode::InvalidInput, "Backup job not found");
    };
  }
  // check_rule answers with an error or nothing, so a value here means failure, the reverse of the
  // AppResult checks.
  for (const auto& rule : *rules)
    if (auto e = automation::check_rule(rule, lookups)) return std::move(*e);
  return {};
}

core::AppResult<void> check_exclusions(const json& v) {
  if (!v.is_array()) return AppError::invalid("expected a list of paths");
  std::vector<std::string> paths;
  for (const auto& p : v) {
    // Tested before get, which would throw on a value that is not a string.
    if (!p.is_string()) return AppError::invalid("expected a list of paths");
    paths.push_back(p.get<std::string>());
  }
  return cleanup::check_exclusions(paths);
}

core::AppResult<void> check_appimages(const json& v) {
  // Only the outer shape is checked; the entries themselves are not looked at.
  if (!v.is_array()) return AppError::invalid("expected a list");
  return {};
}

// An export without secrets masks them wherever the user may have written
// one: an automation's action or name, an alert channel, a backup job. The
// alert webhook keeps the shape that import recognises as the stored one.
void mask_bundle_secrets(json& files) {
  for (std::string_view name : {"alert-rules.json", "automations.json", "backup-jobs.json"}) {
    auto it = files.find(std::string(name));
    // A file that did not parse is exported as null and has nothing to mask.
    if (it == files.end() || it->is_null()) continue;
    std::optional<std::string> hook;
    // The masked address is made from the original text, so this must happen before redact_value
    // replaces the whole member. It is put back afterwards.
    if (it->is_object())
      if (auto url = it->find("webhook_url"); url != it->end() && url->is_string() && !url->get<std::string>().empty())
        hook = notifications::mask_url(url->get<std::string>());
    *it = core::util::redact_value(*it);
    if (hook) (*it)["webhook_url"] = *hook;
  }
}

std::string stamp_now() { return core::util::file_stamp(std::time(nullptr)); }

}  // namespace

// Stops at the first failing member and names its file. Absent members are skipped, and names
// outside CONFIG_FILES are ignored here just as import ignores them when writing.
core::AppResult<void> check_bundle(json& files) {
  if (!files.is_object()) return {};
  auto present = [&](std::string_view name) -> json* {
    auto it = files.find(std::string(name));
    return it == files.end() ? nullptr : &*it;
  };
  const json* jobs = present("backup-jobs.json");
  for (std::string_view name : CONFIG_FILES) {
    json* member = present(name);
    if (!member) continue;
    core::AppResult<void> ok;
    // The last branch takes whatever name is left, now "appimages.json". A name added to
    // CONFIG_FILES without its own branch would get only that list check.
    if (name == "settings.json") ok = check_settings(*member);
    else if (name == "alert-rules.json") ok = check_alert_rules(*member);
    else if (name == "automations.json") ok = check_automations(*member, jobs);
    else if (name == "backup-jobs.json") ok = check_backup_jobs(*member);
    else if (name == "cleanup-exclusions.json") ok = check_exclusions(*member);
    else ok = check_appimages(*member);
    if (!ok) return in_file(name, ok.error().message);
  }
  return {};
}

core::AppResult<core::Envelope> export_config(const std::string& dest, bool include_secrets) {
  auto folder = core::util::validate_save_folder(dest);
  if (!folder) return std::move(folder).error();
  json files = json::object();
  const fs::path config = core::util::config_dir();
  for (std::string_view name : CONFIG_FILES) {
    auto text = core::util::read_regular_file(config / name, core::store::kStoredFileCap);
    // A file that is missing, unreadable or not UTF-8 is left out of the bundle, and the export
    // goes on.
    if (!text || !core::util::is_valid_utf8(*text)) continue;
    files[std::string(name)] = core::json_io::parse_or_null(*text);
  }
  // Must run before `files` is moved into the bundle below.
  if (!include_secrets) mask_bundle_secrets(files);
  const json bundle{{"format", kConfigFormat},
                    {"version", ZORQ_VERSION},
                    {"exported", core::util::now_iso()},
                    {"files", std::move(files)}};
  const fs::path target = *folder / fmt::format("zerlap-orvan-config-{}.json", stamp_now());
  // The bundle can carry the webhook's token: private whatever it holds. No
  // lock file beside it in the user's folder (a unique temporary file and a rename).
  if (auto saved = core::store::replace_file(target, bundle.dump(2) + "\n", 0600); !saved)
    return std::move(saved).error();
  return modules::ok(json{{"path", target.string()}});
}

core::AppResult<core::Envelope> import_config(const std::string& path) {
  auto valid = core::util::validate_path(path);
  if (!valid) return std::move(valid).error();
  std::error_code ec;
  (void)fs::status(*valid, ec);
  if (ec) return AppError::from_io(ec);
  // A FIFO, a device or an oversized file is refused with what it is,
  // without blocking on it.
  auto read = core::util::read_own_file(*valid, kBundleCap);
  // The file can disappear between the status call above and this read, so its absence is handled
  // here too.
  if (read.state == core::util::OwnRead::State::Missing) return AppError::from_errno(ENOENT);
  if (read.state == core::util::OwnRead::State::Refused)
    return AppError::invalid(fmt::format("Cannot import {}: {}", path, read.why));
  const std::string& text = read.text;
  if (!core::util::is_valid_utf8(text)) return AppError::from_errno(EILSEQ);
  auto parsed = core::json_io::parse(text);
  if (!parsed) return AppError::invalid("Not a valid configuration export");
  json bundle = std::move(parsed).value();
  if (!bundle.is_object() || !bundle.contains("format") || bundle["format"] != kConfigFormat)
    return AppError::invalid("Unrecognised configuration format");
  // A bundle without a "files" object counts as empty: nothing is replaced and "imported" is an
  // empty list.
  json files = bundle.contains("files") && bundle["files"].is_object() ? bundle["files"] : json::object();
  // Has to stay ahead of every write, so that a bundle with one bad member leaves the
  // configuration untouched.
  if (auto ok = check_bundle(files); !ok) return std::move(ok).error();

  const fs::path backup = core::util::data_subdir("config-backups") / stamp_now();
  fs::create_directories(backup, ec);
  if (ec) return AppError::from_io(ec);
  const fs::path config = core::util::config_dir();
  json imported = json::array();
  // nlohmann's object keeps its members in ascending byte order.
  for (auto& [name, value] : files.items()) {
    // Names come from the bundle, so only known ones may become a path: "../x" or an unknown name
    // is skipped.
    if (std::find(CONFIG_FILES.begin(), CONFIG_FILES.end(), name) == CONFIG_FILES.end()) continue;
    const fs::path target = config / name;
    // Each present file is copied before its replacement is written, and a failed copy returns
    // while that file is still as it was. A file that does not exist yet needs no copy.
    if (fs::exists(fs::symlink_status(target, ec))) {
      fs::copy_file(target, backup / name, fs::copy_options::overwrite_existing, ec);
      if (ec) return AppError::from_io(ec);
      fs::permissions(backup / name, fs::perms::owner_read | fs::perms::owner_write, ec);
    }
    if (auto saved = core::store::save_json(target, value); !saved) return std::move(saved).error();
    imported.push_back(name);
  }
  // Preferences cached before the import could otherwise still be served after settings.json was
  // replaced.
  drop_cached_prefs();
  core::history::audit("config_imported", json{{"files", imported}});
  return modules::ok(json{{"imported", imported}, {"previous_backed_up_to", backup.string()}});
}

}  // namespace app

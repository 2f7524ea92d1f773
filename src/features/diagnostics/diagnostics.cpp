/*
 * Finds the diagnostics engine program on disk, turns its printed output into a JSON section, and
 * builds the sections that come from other modules' readers. locate_engine works out the running
 * program's folder and hands it to locate_engine_in, which puts its candidates through
 * trusted_engine. engine_section picks the result out of standard output, and has_failed_check
 * searches a section for failures. default_diagnostic_setup binds the readers and the log into one
 * struct of callables, so nothing is read until one is invoked.
 */
#include "features/diagnostics/diagnostics.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/json.hpp"
#include "core/util/json_members.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"
#include "modules/hardware/selfcheck.hpp"
#include "modules/software/repair.hpp"
#include "modules/storage/devices.hpp"
#include "modules/storage/errors.hpp"
#include "modules/storage/usage.hpp"
#include "modules/updates/holds.hpp"
#include "modules/updates/repo_health.hpp"

namespace diagnostics {
namespace fs = std::filesystem;
using core::json;

namespace {

// Neither written by anyone but its owner, who is root or `user`.
bool owned_and_closed(const struct stat& st, uid_t user) {
  // Mode 0755 passes, since neither write bit is set; 0775 does not, because of the group bit,
  // even when root is the owner.
  return (st.st_uid == 0 || st.st_uid == user) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Returns a copy, because callers pass a temporary reply that is gone once the statement ends.
json data_of(const core::Envelope& env) { return core::util::member_or_null(env.value, "data"); }

}  // namespace

core::AppError engine_not_found() {
  return core::AppError::make(core::ErrorCode::NotAvailable,
                              fmt::format("Diagnostics engine ({}) not found", kEngineName));
}

// ---- the engine program ----

std::optional<fs::path> trusted_engine(const fs::path& path, uid_t user) {
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  struct stat file {};
  struct stat folder {};
  if (::stat(real.c_str(), &file) != 0 || !S_ISREG(file.st_mode) || (file.st_mode & S_IXUSR) == 0) return std::nullopt;
  // The folder matters as much as the file: whoever can write to it could replace the engine
  // without touching the file's own mode.
  if (::stat(real.parent_path().c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return std::nullopt;
  if (!owned_and_closed(file, user) || !owned_and_closed(folder, user)) return std::nullopt;
  return real;
}

core::AppResult<std::string> locate_engine_in(const fs::path& installed, const std::optional<fs::path>& beside,
                                              uid_t user) {
  if (auto real = trusted_engine(installed, user)) return real->string();
  if (beside)
    if (auto real = trusted_engine(*beside / kEngineName, user)) return real->string();
  return engine_not_found();
}

core::AppResult<std::string> locate_engine() {
  std::optional<fs::path> beside;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, beside stays empty and the installed path is the single
  // candidate.
  if (!ec) beside = exe.parent_path();
  return locate_engine_in(std::string(kInstalledEngine), beside, ::geteuid());
}

std::string text_tail(std::string_view text, size_t max) {
  if (text.size() <= max) return std::string(text);
  // The cut may land inside a character, so the start moves forward past continuation bytes and
  // the result can be shorter than max. For "aéb" (4 bytes) and max 2 the start is 2, the second
  // byte of é; it moves to 3 and gives "b".
  size_t start = text.size() - max;
  while (start < text.size() && core::util::is_utf8_continuation(text[start])) ++start;
  return std::string(text.substr(start));
}

json engine_section(std::string_view stdout_text, std::string_view stderr_text) {
  auto lines = core::util::split_lines(stdout_text);
  // Stays in force when no line begins with a brace, so such a run gives an empty object and not
  // an error.
  std::string_view found = "{}";
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (it->starts_with('{')) {
      found = *it;
      break;
    }
  auto parsed = core::json_io::parse(found);
  if (!parsed) return json{{"error", text_tail(stderr_text, kEngineErrorTail)}};
  return std::move(parsed).value();
}

// Walks arrays and objects depth first and stops at the first hit. A "warn" status does not count,
// and a plain value or an empty container gives false.
bool has_failed_check(const json& value) {
  if (value.is_array()) {
    for (const auto& v : value)
      if (has_failed_check(v)) return true;
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key() == "status" && it->is_string() && it->get_ref<const std::string&>() == "fail") return true;
      if (has_failed_check(*it)) return true;
    }
  }
  return false;
}

// ---- sections of the module kinds ----

json storage_section(const core::Host& host) {
  json section = json::object();
  section["errors"] = data_of(storage::errors(host));
  section["devices"] = core::util::member_or_null(data_of(storage::devices(host)), "disks");
  // The whole usage rows of the mounts short of space, read once.
  json rows = data_of(storage::usage(host));
  std::set<std::string> low;
  for (auto& [mount, share] : storage::low_space(rows, 10.0)) low.insert(mount);
  json kept = json::array();
  if (rows.is_array())
    for (const auto& row : rows) {
      const json& m = core::util::member_or_null(row, "mount");
      if (m.is_string() && low.count(m.get<std::string>())) kept.push_back(row);
    }
  section["low_space"] = std::move(kept);
  return section;
}

json hardware_section(const core::Host& host) { return data_of(hardware::diagnostics(host)); }

json packages_section(const core::Host& host) {
  json section = json::object();
  section["broken"] = data_of(updates::broken(host));
  section["holds"] = data_of(updates::holds(host));
  section["repo_health"] = data_of(updates::repo_health(host));
  section["failed"] = data_of(software::failed_installs(host));
  return section;
}

// ---- runs ----

core::store::JsonlStore diagnostic_log() { return *core::store::open_store("diagnostics"); }

DiagnosticSetup default_diagnostic_setup(const core::Host& host) {
  DiagnosticSetup s;
  s.host = host;
  // The lambdas hold their own copy of host, so they do not depend on the caller's reference.
  // engine and engine_limit keep the defaults from the struct.
  s.storage = [host] { return storage_section(host); };
  s.hardware = [host] { return hardware_section(host); };
  s.packages = [host] { return packages_section(host); };
  s.log = diagnostic_log;
  return s;
}

json diag_history() {
  auto values = diagnostic_log().read_recent(100);
  // Starting from an array makes an empty log answer [] and not null.
  json out = json::array();
  for (auto& v : values) out.push_back(std::move(v));
  return out;
}

}  // namespace diagnostics

/*
 * Builds the argument lists for rsync, tar, restic, borg and gpg, and makes the choices that go
 * into them. rsync_link_base picks the snapshot to share unchanged files with, tar_level0_due
 * decides when a chain starts anew, and resolve_gpg_recipient reduces a recipient to the one
 * fingerprint that gpg_encrypt_args can take. The lists hold separate arguments and no shell
 * quoting, so a path with spaces stays one argument.
 */
#include "modules/backup/engines.hpp"

#include <chrono>

#include <fmt/core.h>

#include "core/util/text.hpp"
#include "modules/backup/layout.hpp"

namespace backup {
using core::AppError;
using core::ErrorCode;

std::vector<std::string> rsync_args(const Job& job, const std::optional<std::string>& link_base,
                                    const std::string& in_progress) {
  std::vector<std::string> a = {"-aHAX", "--info=progress2", "--no-inc-recursive", "--numeric-ids", "--delete"};
  // Pattern and option share one argument, so a pattern that begins with "-" is still read as a
  // pattern.
  for (const auto& e : job.excludes) a.push_back("--exclude=" + e);
  if (link_base) a.push_back("--link-dest=" + *link_base);
  for (const auto& s : job.sources) a.push_back(trimmed_source(s));
  a.push_back(in_progress + "/");
  return a;
}

std::vector<std::string> tar_args(const Job& job, const std::string& snapshot_file, const std::string& archive) {
  std::vector<std::string> a = {"--create", "--listed-incremental=" + snapshot_file, "--warning=no-file-changed"};
  if (job.compression) a.push_back("--zstd");
  for (const auto& e : job.excludes) a.push_back("--exclude=" + e);
  a.push_back("--file=" + archive);
  // Ends the options; from here on tar reads only source paths.
  a.push_back("--");
  for (const auto& s : job.sources) a.push_back(s);
  return a;
}

std::vector<std::string> restic_backup_args(const Job& job) {
  std::vector<std::string> a = {"backup", "--json", "--tag", "zorq-" + job.id};
  for (const auto& e : job.excludes) a.push_back("--exclude=" + e);
  for (const auto& s : job.sources) a.push_back(s);
  return a;
}

std::string borg_exclude(std::string_view pattern) {
  const bool styled = pattern.size() >= 3 && pattern[2] == ':' && pattern[0] >= 'a' && pattern[0] <= 'z' &&
                      pattern[1] >= 'a' && pattern[1] <= 'z';
  if (styled || pattern.starts_with('/')) return std::string(pattern);
  return fmt::format("sh:**/{}", pattern);
}

std::vector<std::string> borg_create_args(const Job& job, const std::string& archive_arg) {
  std::vector<std::string> a = {"create", "--json", "--progress", "--compression", job.compression ? "zstd,6" : "lz4"};
  for (const auto& e : job.excludes) a.push_back("--exclude=" + borg_exclude(e));
  // borg takes the first positional argument as the archive and the rest as sources, so this has
  // to come before the loop.
  a.push_back(archive_arg);
  for (const auto& s : job.sources) a.push_back(s);
  return a;
}

// In batch mode gpg cannot ask whether to use a key it has no trust for, so the trust model
// accepts the given fingerprint as it is.
std::vector<std::string> gpg_encrypt_args(const std::string& fingerprint, const std::string& output,
                                          const std::string& input) {
  return {"--batch",     "--yes",      "--trust-model", "always", "--encrypt", "--recipient",
          fingerprint,   "--output",   output,          "--",     input};
}

std::optional<std::string> rsync_link_base(const Job& job, const std::vector<std::string>& snapshots,
                                           const std::function<bool(const std::string&)>& has_marker) {
  if (snapshots.empty()) return std::nullopt;
  // The list runs from oldest to newest, so back() is the latest snapshot.
  if (job.mode == "incremental") return snapshots.back();
  if (job.mode == "differential") {
    // Takes the oldest snapshot with the marker, or the oldest of all when none has it, so the
    // base stays put as newer snapshots are added.
    for (const auto& s : snapshots)
      if (has_marker(s)) return s;
    return snapshots.front();
  }
  return std::nullopt;
}

bool tar_level0_due(const Job& job, bool level0_exists, const std::vector<std::string>& archives) {
  if (job.mode == "full" || !level0_exists) return true;
  // Counts back from the newest archive to the last one with "-full" in its name. 29 archives
  // after it continue the chain, 30 start a new one; if no name matches, all archives count.
  size_t after = 0;
  for (auto it = archives.rbegin(); it != archives.rend(); ++it) {
    if (it->find("-full") != std::string::npos) break;
    ++after;
  }
  return after >= kMaxChain;
}

std::vector<std::string> gpg_encryption_keys(std::string_view colons) {
  std::vector<std::string> out;
  bool want_fpr = false;
  for (auto line : core::util::split_lines(colons)) {
    auto f = core::util::split_fields(line, ':');
    if (f.empty()) continue;
    if (f[0] == "pub") {
      const std::string_view validity = f.size() > 1 ? f[1] : "";
      const std::string_view caps = f.size() > 11 ? f[11] : "";
      const bool dead = validity == "r" || validity == "e" || validity == "i" || validity == "d";
      // The upper-case E states what the whole key can do, subkeys included; a lower-case e speaks
      // for the primary key alone.
      want_fpr = !dead && caps.find('E') != std::string_view::npos;
      continue;
    }
    // The primary key's fingerprint is the first "fpr" line after "pub".
    if (f[0] == "fpr") {
      if (want_fpr && f.size() > 9 && !f[9].empty()) out.emplace_back(f[9]);
      // Cleared after the first fingerprint so that those of subkeys are not taken for further
      // keys.
      want_fpr = false;
    }
  }
  return out;
}

core::AppResult<std::string> resolve_gpg_recipient(const core::Host& host, const std::string& recipient) {
  auto bad = AppError::invalid(fmt::format("GPG recipient must match exactly one usable key: {}", recipient));
  auto r = host.run("gpg", {"--batch", "--with-colons", "--list-keys", "--", recipient}, std::chrono::seconds(30));
  if (!r) {
    // A missing gpg is reported as such, because a different recipient would not help.
    if (r.error().code == ErrorCode::MissingDependency) return std::move(r).error();
    return bad;
  }
  if (r->code != 0) return bad;
  auto keys = gpg_encryption_keys(r->out);
  // No match and several matches are both refused, so the choice among keys is never left to gpg.
  if (keys.size() != 1) return bad;
  return keys.front();
}

}  // namespace backup

/*
 * Derives the names a job has at its destination and lists what is found there. slug feeds both
 * job_dir and borg_archive_glob, so a change to its mapping would cut jobs off from data they
 * already wrote. The folder listings share one reader that does not throw; rsync_snapshots and
 * tar_archives add the sorting that tar_point_chain relies on.
 */
#include "modules/backup/layout.hpp"

#include <algorithm>
#include <ctime>

#include <fmt/core.h>

#include "core/util/text.hpp"
#include "core/util/time.hpp"

namespace backup {
namespace fs = std::filesystem;

std::string slug(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    const size_t at = i;
    // next_code_point moves `i` past the character, so a kept letter is copied with all its bytes
    // and a replaced one gives a single "_". Different names can meet: "a b" and "a/b" both give
    // "a_b".
    char32_t cp = core::util::next_code_point(name, i);
    if (cp == U'-' || core::util::is_alphanumeric(cp))
      out.append(name.substr(at, i - at));
    else
      out.push_back('_');
  }
  return out;
}

fs::path job_dir(const Job& job) { return fs::path(job.destination) / ("zorq-" + slug(job.name)); }

std::string snapshot_stamp() { return core::util::local_format(std::time(nullptr), "%Y-%m-%dT%H-%M-%S"); }

namespace {

template <class Keep>
std::vector<std::string> list_names(const fs::path& folder, Keep keep) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  // An error ends the loop and the names read so far are returned.
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = core::util::repair_utf8(it->path().filename().string());
    if (keep(*it, name)) out.push_back(std::move(name));
  }
  return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

std::vector<std::string> tar_archive_names(const fs::path& folder) {
  return list_names(folder, [](const fs::directory_entry&, const std::string& name) {
    return !name.starts_with('.') && name.find(".tar") != std::string::npos;
  });
}

std::vector<std::string> snapshot_dir_names(const fs::path& folder) {
  return list_names(folder, [](const fs::directory_entry& e, const std::string& name) {
    std::error_code ec;
    // is_directory follows links, so links have to be ruled out separately.
    return !name.starts_with('.') && e.is_directory(ec) && !e.is_symlink(ec);
  });
}

std::vector<std::string> existing_candidate_paths(const fs::path& base, const std::vector<std::string>& rels) {
  std::vector<std::string> out;
  for (const auto& rel : rels) {
    std::error_code ec;
    fs::path p = base / rel;
    // symlink_status does not follow the link, so a dangling link counts as existing.
    if (fs::exists(fs::symlink_status(p, ec))) out.push_back(p.string());
  }
  return out;
}

std::vector<std::string> rsync_snapshots(const Job& job) { return sorted(snapshot_dir_names(job_dir(job))); }
std::vector<std::string> tar_archives(const Job& job) { return sorted(tar_archive_names(job_dir(job))); }

std::vector<std::string> tar_point_chain(const std::vector<std::string>& archives, std::string_view point) {
  auto is_full = [](const std::string& n) { return n.find("-full.tar") != std::string::npos; };
  auto at = std::find(archives.begin(), archives.end(), point);
  if (at == archives.end()) return {};
  // Walks back to the nearest full archive. For full A, incremental B, differential C and
  // incremental D, point C gives A and C, while D gives all four.
  auto full = at;
  while (!is_full(*full)) {
    if (full == archives.begin()) return {};
    --full;
  }
  if (full == at) return {*at};
  if (at->find("-differential.tar") != std::string::npos) return {*full, *at};
  // The end of the range is exclusive, hence the + 1 to include the point itself.
  return {full, at + 1};
}

std::string trimmed_source(std::string_view source) {
  while (source.size() > 1 && source.back() == '/') source.remove_suffix(1);
  return std::string(source);
}

std::string source_name(std::string_view source) {
  while (!source.empty() && source.back() == '/') source.remove_suffix(1);
  auto slash = source.rfind('/');
  return std::string(slash == std::string_view::npos ? source : source.substr(slash + 1));
}

bool sources_present(const std::vector<std::string>& sources, const fs::path& folder) {
  for (const auto& s : sources) {
    std::error_code ec;
    const std::string name = source_name(s);
    // The source "/" has no name, so the folder itself is tested. An empty source list gives true.
    if (!fs::exists(fs::symlink_status(name.empty() ? folder : folder / name, ec))) return false;
  }
  return true;
}

std::string password_command(std::string_view job_id) { return fmt::format("secret-tool lookup zorq-backup {}", job_id); }

// The environment carries the command that fetches the password, not the password itself.
core::exec::EnvPairs engine_env(const Job& job) {
  if (job.engine == "restic")
    return {{"RESTIC_PASSWORD_COMMAND", password_command(job.id)}, {"RESTIC_REPOSITORY", job.destination}};
  if (job.engine == "borg") return {{"BORG_PASSCOMMAND", password_command(job.id)}, {"BORG_REPO", job.destination}};
  return {};
}

std::string borg_archive_glob(const Job& job) { return slug(job.name) + "-?\?\?\?-?\?-?\?T?\?-?\?-?\?"; }

}  // namespace backup

#pragma once
// What a backup leaves at its destination: the job folder, snapshot and
// archive names, and the environment restic and borg get for the keyring.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/exec.hpp"
#include "core/store/backup.hpp"

namespace backup {

using core::store::Job;

// Letters and digits of any script and "-" stay; every other character
// becomes "_" ("Daily Home/2" gives "Daily_Home_2").
std::string slug(std::string_view name);
// destination/"zorq-{slug}".
std::filesystem::path job_dir(const Job& job);
// Local time as "%Y-%m-%dT%H-%M-%S": a file name everywhere, text order is time order.
std::string snapshot_stamp();

// Entries of one folder listing, in listing order; a missing folder gives none.
// Names holding ".tar" that do not begin with ".".
std::vector<std::string> tar_archive_names(const std::filesystem::path& folder);
// Folders (not links to folders) whose names do not begin with ".".
std::vector<std::string> snapshot_dir_names(const std::filesystem::path& folder);
// base/rel for each rel that exists, in list order.
std::vector<std::string> existing_candidate_paths(const std::filesystem::path& base,
                                                  const std::vector<std::string>& rels);

// The job's rsync snapshot folders and tar archives, ascending by bytes.
std::vector<std::string> rsync_snapshots(const Job& job);
std::vector<std::string> tar_archives(const Job& job);

// The archives a tar point needs to be read back, oldest first: a full
// archive alone; a differential one after the newest full before it; an
// incremental one after that full and every archive between them. Nothing
// when `point` is not among `archives` (ascending) or has no full before it.
std::vector<std::string> tar_point_chain(const std::vector<std::string>& archives, std::string_view point);

// A source without its trailing slashes ("/" stays).
std::string trimmed_source(std::string_view source);
// The last path component of a source ("" for "/").
std::string source_name(std::string_view source);
// True when folder/source_name exists for every source.
bool sources_present(const std::vector<std::string>& sources, const std::filesystem::path& folder);

// "secret-tool lookup zorq-backup {id}".
std::string password_command(std::string_view job_id);
// The keyring command and repository for restic or borg; none for the others.
core::exec::EnvPairs engine_env(const Job& job);
// "{slug}-????-??-??T??-??-??": exactly the archives of one job's name.
std::string borg_archive_glob(const Job& job);

}  // namespace backup

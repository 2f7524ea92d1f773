#pragma once
// The system configuration archive: /etc without what only root may read,
// with the dpkg selections and the hand-installed package list.
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/tasks.hpp"
#include "core/util/walk.hpp"

namespace actions::native {

// Member names ("etc/...") below <root>/etc that others cannot read: files
// without read and folders without read or search for others (their content
// then goes with them). Links are not followed.
std::vector<std::string> root_only_etc_members(const core::Host& host);

// The tar arguments that write `archive` from the host's /etc and the list
// folder.
std::vector<std::string> system_config_tar_args(const core::Host& host, const std::string& archive,
                                                const std::vector<std::string>& private_members,
                                                const std::string& lists);

// The destination folder, opened as it was checked: a protected place is
// refused, and no symbolic link is followed at any component of `dest`, so
// a parent swapped for a link while root runs leads nowhere (protected
// "{} is or passes through a symbolic link").
core::AppResult<core::util::UniqueFd> open_destination(const std::string& dest);

// {archive, verification}. Runs as root: the archive is created new, 0600,
// and given to the account the helper acts for.
core::AppResult<core::json> system_config_backup(const core::Host& host, const std::string& dest,
                                                 core::tasks::ProgressSink& sink);

}  // namespace actions::native

#pragma once
// The mount configuration: the entries of /etc/fstab and the mounted real
// filesystems as findmnt reports them ("storage.fstab").
#include <filesystem>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace storage {

// Not blank and not a comment once trimmed.
bool is_fstab_entry_line(std::string_view line);
// {"dump", "fstype", "options", "pass", "source", "target"}: the first six
// white-space separated fields as written (escapes kept), null when missing.
core::json fstab_entry(std::string_view line);
// The rows of every entry line of an fstab text, in file order.
core::json fstab_rows(std::string_view text);
// {"fstab", "mounted"} with the host's /etc/fstab; "mounted" is the
// "filesystems" of `findmnt -J --real`, null when that fails.
core::json fstab_data(const core::Host& host);
// Always "available".
core::Envelope fstab(const core::Host& host);

}  // namespace storage

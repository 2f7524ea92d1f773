#pragma once
// Whether the disks report trouble: storage messages of the kernel log, the
// error counters of each mounted ext4 filesystem and the device statistics of
// each mounted Btrfs filesystem ("storage.errors").
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace storage {

// {"ts", "message", "boot"} of one journal entry (journalctl -o json); ts in
// milliseconds, null unless __REALTIME_TIMESTAMP is decimal text.
core::json kernel_message(const core::json& entry);
// The records of journalctl's output, one per line that parses as JSON.
core::json kernel_messages(std::string_view output);
// {"device", "ext4_errors_count", "first_error"} of one /sys/fs/ext4 entry;
// nothing when it has no errors_count file (the "features" folder).
std::optional<core::json> ext4_error_counters(const std::filesystem::path& entry);
// The rows of every entry of /sys/fs/ext4, in directory order.
core::json ext4_rows(const core::Host& host);
// {"mount", "stats"}: btrfs device stats' standard output, "requires admin"
// when btrfs could not be run.
core::json btrfs_device_stats(std::string_view mount);

// Always "available".
core::Envelope errors(const core::Host& host);

// The kernel's storage messages of the last `window` before `now_ms`, as
// errors lists them, for a check that looks at nothing older: journalctl
// starts at the window's start instead of reading back through the whole
// boot, and is not started at all where the host keeps no journal file, nor
// while the journal files hold nothing new since the last answer (that
// answer, less what has left the window, is given again). An unreadable log
// gives none.
core::json recent_kernel_messages(const core::Host& host, std::chrono::seconds window, int64_t now_ms);

}  // namespace storage

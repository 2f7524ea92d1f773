#include "modules/storage/errors.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <charconv>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/json.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/json_members.hpp"
#include "core/util/text.hpp"
#include "modules/logs/journal.hpp"
#include "modules/storage/usage.hpp"

namespace storage {
namespace fs = std::filesystem;
using core::json;

namespace {
constexpr const char* kPattern =
    "I/O error|blk_update_request|EXT4-fs error|BTRFS (error|warning)|XFS .*(error|corruption)|"
    "nvme.*(timeout|reset|error)|ata[0-9.]+: (failed|exception|error)|Buffer I/O error|critical medium error|"
    "FAT-fs .*error";
constexpr auto kLimit = std::chrono::seconds(30);

using core::util::member_or_null;

// Decimal microseconds to milliseconds; null for anything else.
json millis(const json& v) {
  if (!v.is_string()) return nullptr;
  const auto& s = v.get_ref<const std::string&>();
  int64_t us = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), us);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty() || s[0] == '+') return nullptr;
  return us / 1000;
}
}  // namespace

json kernel_message(const json& entry) {
  if (!entry.is_object()) return json{{"boot", nullptr}, {"message", nullptr}, {"ts", nullptr}};
  return json{{"boot", member_or_null(entry, "_BOOT_ID")},
              {"message", member_or_null(entry, "MESSAGE")},
              {"ts", millis(member_or_null(entry, "__REALTIME_TIMESTAMP"))}};
}

json kernel_messages(std::string_view output) {
  json out = json::array();
  for (auto line : core::util::split_lines(output)) {
    if (out.size() >= 300) break;
    auto v = core::json_io::parse(line);
    if (v) out.push_back(kernel_message(*v));
  }
  return out;
}

std::optional<json> ext4_error_counters(const fs::path& entry) {
  auto count = core::util::read_trimmed(entry / "errors_count");
  if (!count) return std::nullopt;
  auto first = core::util::read_trimmed(entry / "first_error_time");
  return json{{"device", core::util::repair_utf8(entry.filename().string())},
              {"ext4_errors_count", core::util::repair_utf8(*count)},
              {"first_error", first && !first->empty() ? json(core::util::repair_utf8(*first)) : json(nullptr)}};
}

json ext4_rows(const core::Host& host) {
  json out = json::array();
  std::error_code ec;
  fs::directory_iterator it(host.path("/sys/fs/ext4"), ec);
  if (ec) return out;
  for (auto end = fs::directory_iterator(); it != end; it.increment(ec)) {
    if (ec) break;
    if (auto row = ext4_error_counters(it->path())) out.push_back(std::move(*row));
  }
  return out;
}

json btrfs_device_stats(const core::Host& host, std::string_view mount) {
  auto r = host.run("btrfs", {"device", "stats", std::string(mount)}, kLimit);
  return json{{"mount", core::util::repair_utf8(std::string(mount))},
              {"stats", r && r->code == 0 ? json(core::util::repair_utf8(r->out)) : json("requires admin")}};
}

core::Envelope errors(const core::Host& host) {
  auto log = host.run("journalctl", {"-k", "-q", "--no-pager", "-o", "json", "-n", "300", "-g", kPattern}, kLimit);
  auto text = logs::journal_answer(host, log);
  json messages = kernel_messages(text ? *text : std::string_view());
  json btrfs = json::array();
  for (const auto& m : real_mounts(host))
    if (m.fstype == "btrfs") btrfs.push_back(btrfs_device_stats(host, m.mount_point));
  json data{{"btrfs", std::move(btrfs)}, {"ext4", ext4_rows(host)}, {"kernel_messages", std::move(messages)}};
  if (!text)
    return core::envelope::avail(core::envelope::Status::Partial, "Kernel log not readable: " + text.error().message,
                                 std::move(data));
  return core::envelope::ok(std::move(data));
}

namespace {

// What journald has written where the host keeps its journal: each journal
// file's path, inode, size and modification time, and for a file still
// written to (not an archived "name@..." one) its header. journald counts
// every entry it appends in that header, through a shared mapping, so a read
// sees the count at once where the size (grown in large steps) and the
// modification time may not move. Empty where no journal file is kept.
std::string journal_state(const core::Host& host) {
  std::string state;
  for (const fs::path& f : logs::journal_files(host)) {
    struct stat st {};
    if (::stat(f.c_str(), &st) != 0) continue;
    fmt::format_to(std::back_inserter(state), "{}\n{} {} {}.{}\n", f.native(), st.st_ino, st.st_size,
                   st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    if (f.filename().native().find('@') != std::string::npos) continue;
    // The header up to the entry counts and past (tail sequence number, tail
    // time); a file we may not read is one journalctl may not read either.
    char head[256];
    const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) continue;
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    if (n > 0) state.append(head, static_cast<size_t>(n));
  }
  return state;
}

// The last pass's answer, reused while the journal holds nothing new.
struct LastKernelRead {
  fs::path root;
  std::string journal;
  int64_t since = 0;  // seconds
  json messages;
};
std::mutex g_last_mutex;
std::optional<LastKernelRead> g_last;

// The messages of `read` from `since` on, as journalctl asked from there
// would give them: the newest 300 of a later start are among the newest 300
// of an earlier one. Nothing when a message has no time to compare.
std::optional<json> still_recent(const json& messages, int64_t since) {
  json out = json::array();
  for (const json& m : messages) {
    const json& ts = m["ts"];
    if (!ts.is_number_integer()) return std::nullopt;
    if (ts.get<int64_t>() >= since * 1000) out.push_back(m);
  }
  return out;
}

}  // namespace

json recent_kernel_messages(const core::Host& host, std::chrono::seconds window, int64_t now_ms) {
  std::string journal = journal_state(host);
  if (journal.empty()) return json::array();
  const int64_t since = now_ms / 1000 - static_cast<int64_t>(window.count());
  std::lock_guard lock(g_last_mutex);
  if (g_last && g_last->root == host.root && g_last->journal == journal && since >= g_last->since)
    if (auto kept = still_recent(g_last->messages, since)) return std::move(*kept);
  g_last.reset();
  auto log = host.run("journalctl",
                      {"-k", "-q", "--no-pager", "-o", "json", "-n", "300", "--since", fmt::format("@{}", since),
                       "-g", kPattern},
                      kLimit);
  auto text = logs::journal_answer(host, log);
  json messages = kernel_messages(text ? *text : std::string_view());
  // Only an answer is kept: a failed run is tried again on the next pass.
  if (text && still_recent(messages, since))
    g_last = LastKernelRead{host.root, std::move(journal), since, messages};
  return messages;
}

}  // namespace storage

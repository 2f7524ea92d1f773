#pragma once
// Single facts about one process, straight from the host's /proc.
// Every failure to read or parse gives nothing.
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/host.hpp"

namespace processes {

// The whole text as a number as the kernel writes it (from_chars: no "+",
// no blanks); nothing for anything else or a value out of T's range.
template <class T>
std::optional<T> decimal(std::string_view s) {
  T v{};
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// The fields of a stat line after the command name (which may itself hold
// blanks, ")" and bytes that are not UTF-8): field 3 of the line is element 0.
// Nothing without a ")".
std::optional<std::vector<std::string_view>> stat_fields(std::string_view stat_text);
// The same into `out`, whose storage is kept: the process table parses
// thousands of lines a pass. False (and `out` empty) where stat_fields gives nothing.
bool stat_fields_into(std::string_view stat_text, std::vector<std::string_view>& out);
// The command name of a stat line, as written between the first "(" and the
// last ")"; nothing without both.
std::optional<std::string_view> stat_name(std::string_view stat_text);
// The state letter and the nice value (field 19) of those fields; the process
// table reads them from the same parse as state_of and nice_of.
std::optional<std::string> state_from_fields(const std::vector<std::string_view>& fields);
std::optional<int32_t> nice_from_fields(const std::vector<std::string_view>& fields);
// The first line of a text that starts with `prefix`, lines split as
// core::util::split_lines splits them; nothing when none does. No list of
// lines is made: the table asks this of thousands of texts a pass.
std::optional<std::string_view> line_starting(std::string_view text, std::string_view prefix);
// The deepest ".service" or ".scope" piece of the unified-hierarchy line.
std::optional<std::string> unit_from_cgroup(std::string_view cgroup_text);
// The real user id of a /proc/<pid>/status text ("Uid:" line, first value).
std::optional<uint32_t> uid_from_status(std::string_view status_text);

std::optional<std::string> state_of(const core::Host& host, uint32_t pid);
std::optional<int32_t> nice_of(const core::Host& host, uint32_t pid);

// What the action planner shows of a process and whom it belongs to.
struct PidInfo {
  std::string name;  // /proc/<pid>/comm, trimmed; "" when unreadable
  uint32_t uid = 0;  // real user id of the owner
  std::string cmd;   // arguments joined by blanks, trimmed and redacted
  bool operator==(const PidInfo&) const = default;
};

// Nothing when /proc/<pid> does not exist.
std::optional<PidInfo> describe_pid(const core::Host& host, uint32_t pid);

// Field 22 of <proc_dir>/stat: when the process started, in clock ticks
// after boot, which tells a process from a later one given the same pid;
// 0 when unknown.
uint64_t start_ticks(const std::filesystem::path& proc_dir);

}  // namespace processes

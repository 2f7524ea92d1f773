#pragma once
// Plain-text logs of applications and package tools, and reading the tail
// of one that the list holds.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace logs {

inline constexpr uint64_t kTailBytes = 200'000;

// The rows of "logs.app_logs" for a home folder and the host (the system
// files are named by their path on the machine, read through the host),
// newest "modified" first.
core::json app_log_rows(const core::Host& host, const std::filesystem::path& home);

// The last `max` bytes of an open file, as text with invalid sequences
// replaced; `truncated` when the file is longer. The descriptor must be a
// regular file; errors carry the system's text.
struct Tail {
  std::string text;
  bool truncated = false;
};
core::AppResult<Tail> read_tail(int fd, uint64_t max = kTailBytes);

// "logs.app_logs" and "logs.read_app_log".
core::Envelope app_logs(const core::Host& host);
core::Envelope read_app_log(const core::Host& host, std::string_view path);
// The same for another home folder.
core::Envelope read_app_log_at(const core::Host& host, std::string_view path, const std::filesystem::path& home);

}  // namespace logs

#pragma once
// Text files of the machine and of the user's home, read the careful way:
// only a regular file (links followed) is opened, never blocking, and only
// up to a cap, so a FIFO or device named like a profile or a key can
// neither hang nor stream into memory.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace security {

inline constexpr size_t kTextCap = 16u << 20;

// The file's text; nothing when missing, not regular, over `cap` bytes or
// not valid UTF-8.
std::optional<std::string> regular_text(const std::filesystem::path& path, size_t cap = kTextCap);
// The same trimmed; nothing when blank.
std::optional<std::string> regular_trimmed(const std::filesystem::path& path, size_t cap = kTextCap);

}  // namespace security

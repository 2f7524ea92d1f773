#pragma once
// "app.bug_report": one self-contained JSON file of the application's own
// state, written where the user chooses, secrets redacted.
#include <cstddef>
#include <string>
#include <vector>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/host.hpp"

namespace app {

inline constexpr size_t kDescriptionLimit = 4000;
inline constexpr size_t kTailLines = 200;

// {"path", "bytes"}.
core::AppResult<core::Envelope> bug_report(const core::Host& host, const std::string& dest,
                                           const std::string& description);

// The last `count` lines of an open regular file, read backwards from its
// end (a "\r" before "\n" dropped; a final line without "\n" counts, the
// empty text after a final "\n" does not). At most `max_bytes` are read: a
// longer stretch keeps the lines that fit. Unreadable: none.
std::vector<std::string> last_lines(int fd, size_t count, size_t max_bytes = 8u << 20);

}  // namespace app

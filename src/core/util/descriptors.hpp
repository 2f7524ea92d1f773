#pragma once
// Reading and writing through file descriptors, and whole files.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace core::util {

// One read(2) appended to out, retried on EINTR: the byte count, 0 at the
// end of the stream, or -1 with errno set.
ssize_t read_some(int fd, std::string& out);
// Reads a descriptor to its end into out (appending); 0, or the errno of a
// failed read with what came before kept.
int read_all(int fd, std::string& out);
// Writes all of text to a descriptor (retrying short writes and EINTR); 0, or
// the errno of the failed write. Safe in a signal handler.
int write_all(int fd, std::string_view text);

// Whole file as bytes; nothing when unreadable.
std::optional<std::string> read_file(const std::filesystem::path& path);
// Whole file as trimmed UTF-8 text; nothing when unreadable, not UTF-8 or blank.
std::optional<std::string> read_trimmed(const std::filesystem::path& path);

}  // namespace core::util

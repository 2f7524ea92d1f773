#pragma once
// Words for what a path is, for refusals: "a FIFO, not a regular file".
#include <sys/types.h>

#include <string>

namespace core::util {

// "a regular file", "a folder", "a symbolic link", "a FIFO", "a socket",
// "a character device", "a block device" or "a special file".
std::string kind_of_mode(mode_t mode);

}  // namespace core::util

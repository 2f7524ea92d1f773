#pragma once
#include <string>

namespace core::util {
// Connects a stream socket to a Unix-domain path (close-on-exec). Returns the
// descriptor, or -1 with the errno in err.
int unix_connect(const std::string& path, int& err);
}  // namespace core::util

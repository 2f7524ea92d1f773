#pragma once
// The software projects below a chosen folder, found by their marker files,
// with their size and the size of what their tools can regenerate. Reads
// the file system only.
#include <string_view>

#include "core/envelope.hpp"

namespace devtools {

// "devtools.projects": {"projects", "note"}, largest first. A path that is
// not an absolute folder without "..", or that lies in the kernel's trees
// (/proc, /sys, /dev, or on procfs, sysfs or devtmpfs), answers
// "unsupported" "Choose a folder".
core::Envelope projects(std::string_view path);

}  // namespace devtools

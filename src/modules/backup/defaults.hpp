#pragma once
#include <string>

namespace backup {
// The mode a backup job takes when its "mode" is absent.
std::string default_mode();
}  // namespace backup

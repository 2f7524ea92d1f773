#include "modules/windows/gate.hpp"

#include <algorithm>

namespace windows {

bool supported(std::string_view name) { return std::find(kQueries.begin(), kQueries.end(), name) != kQueries.end(); }

}  // namespace windows

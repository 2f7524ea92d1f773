#pragma once
// Which queries the Windows build answers at all: those whose rows say so.
#include <string_view>

namespace app::windows {

// A registered name (exact, letter for letter) whose row is marked for Windows.
bool supported(std::string_view name);

// The reason every refused name is answered with.
inline constexpr std::string_view kRefusal =
    "Not available on Windows yet — this feature relies on Linux system services.";

}  // namespace app::windows

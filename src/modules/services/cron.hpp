#pragma once
// The user's crontab, addressed by line index.
#include <string>
#include <string_view>
#include <vector>

namespace services {

// `crontab -l` (30 s); the empty text when there is none or it cannot be read.
std::string user_crontab();

// The lines by which a crontab is addressed: split at line feeds, a carriage
// return before one dropped, a final line feed starting no further line. The
// planner's count and the toggle's rewrite both go by this split.
std::vector<std::string_view> crontab_lines(std::string_view text);

}  // namespace services

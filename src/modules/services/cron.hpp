#pragma once
// Cron: the user's crontab (addressed by line index), the system's cron
// files and the periodic script folders, and the text of the crontab with one
// line commented out or restored.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace services {

// `crontab -l` (30 s); the empty text when there is none or it cannot be read.
std::string user_crontab(const core::Host& host);

// The lines by which a crontab is addressed: split at line feeds, a carriage
// return before one dropped, a final line feed starting no further line. The
// planner's count and the toggle's rewrite both go by this split.
std::vector<std::string_view> crontab_lines(std::string_view text);

// The rows of the user's crontab: jobs (enabled or commented out) and active
// lines such as MAILTO=; plain comments, "##" lines and blank lines dropped.
// "line_no" is the index among all lines.
core::json user_cron_rows(std::string_view crontab);
// The job lines of one system cron file (/etc/crontab or /etc/cron.d/*):
// comments, blank lines and environment assignments dropped.
core::json system_cron_rows(std::string_view file, std::string_view text);
// The entry names of a folder in listing order, without ".placeholder"; an
// unlistable folder gives none.
std::vector<std::string> cron_entry_names(const std::filesystem::path& folder);

// "services.cron", the system files below `root`.
core::Envelope cron(const core::Host& host);

// The crontab with line `line_no` commented out ("# " before the whole line)
// or restored (leading blanks and "#"s removed), lines joined with line
// feeds; invalid_input "line" when there is no such line.
core::AppResult<std::string> toggled_crontab(std::string_view crontab, uint64_t line_no, bool enabled);

}  // namespace services

#pragma once
// Small readers shared by the settings queries: gsettings values, KEY=value
// command output, line tests for configuration files and locale output, the
// files of a configuration folder, and the line difference of two texts.
// None of them reports an error: what cannot be read gives its fallback.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace settings {

// `gsettings get SCHEMA KEY`, trimmed, as gsettings prints it (quotes and
// brackets kept); absent unless the program ran and exited with 0.
std::optional<std::string> gsettings_get(const core::Host& host, std::string_view schema, std::string_view key);

// The output of `PROGRAM ARG` as an object: one text member per line holding
// "=", split at the first one, neither side trimmed, a later key winning.
// The empty object when the program cannot be run; the exit code is ignored.
core::json command_kv(const core::Host& host, std::string_view program, std::string_view arg);
// The same over a text already captured.
core::json kv_object(std::string_view text);

// Not a comment once leading white space is gone, and holds "=" somewhere.
bool is_assignment_line(std::string_view line);
// A line of a systemd configuration file that sets something: not blank, and
// its very first character is neither "[" nor "#" (an indented "#" counts).
bool is_setting_line(std::string_view line);
// One of the locale lines d_fmt=, t_fmt=, decimal_point=, currency_symbol=.
bool is_locale_format_line(std::string_view line);
// Such a line as a reader says it: "Date format: 12/31/26" (a date or time format
// shown on 31 December 2026, 13:45:30), "Decimal point: .", "Currency symbol: none".
std::string locale_format_words(std::string_view line);

// One entry of a configuration folder.
struct FolderFile {
  std::string file;     // the folder as given, "/" and the entry's name (invalid UTF-8 as U+FFFD)
  std::string content;  // whole UTF-8 text; "" for anything else
};
// The entries of `folder` (an absolute path, read below `root`) in listing
// order, every kind and name included. Only entries that resolve to a regular
// file are opened: a FIFO, device, socket, sub-folder or link loop is listed
// with content "". Empty when the folder cannot be listed.
std::vector<FolderFile> folder_files(std::string_view folder, const core::Host& host);
// [{"content", "file"}, ...]
core::json folder_files_json(const std::vector<FolderFile>& files);

// "- line" for each line of `a` missing from `b` (in a's order), then
// "+ line" for each line of `b` missing from `a`; lines compared whole,
// positions ignored, at most 400 results.
std::vector<std::string> line_diff(std::string_view a, std::string_view b);

}  // namespace settings

#pragma once
// What crashes leave behind: apport reports, core dumps, kernel oops and
// out-of-memory kills, pstore panic records.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace logs {

// A line that begins with "ExecutablePath:", "Package:", "Date:",
// "ProblemType:" or "Signal:" (case-sensitive).
bool is_crash_report_key(std::string_view line);
// The key lines of a report in file order, without their line breaks,
// gathered as the report's bytes are fed in pieces: only key lines are held,
// so a report carrying a core dump of hundreds of MB costs no more than its
// key lines. Nothing when the report is not UTF-8 (core dump included).
class CrashKeyLines {
 public:
  void feed(std::string_view bytes);
  std::optional<std::vector<std::string>> finish();

 private:
  void end_line();
  std::vector<std::string> keys_;
  std::string line_;      // the current line while it may be, or is, a key line
  bool decided_ = false;  // the current line has been judged ...
  bool keep_ = false;     // ... to be a key line
  std::string carry_;     // an unfinished character from the previous piece
  bool bad_ = false;
};
// The same over an open file, read to its end; nothing on a read error.
std::optional<std::vector<std::string>> crash_key_lines(int fd);

// One row per entry of the host's /var/crash named "*.crash", in listing
// order: {file, size, summary, time}.
core::json crash_reports(const core::Host& host);
// The names in the host's /sys/fs/pstore, in listing order.
core::json pstore_records(const core::Host& host);
// coredumpctl's own list, or null without it or when it prints no JSON.
core::json coredumps(const core::Host& host);
// "logs.crashes"; always available.
core::Envelope crashes(const core::Host& host);

}  // namespace logs

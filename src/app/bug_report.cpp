/*
 * Gathers the application's state into one JSON report and writes it to a folder the caller picks.
 * bug_report checks the folder and the description first, then collects the version, diagnostics,
 * crash reports, filtered log entries and raw log lines, and saves them in one step. log_tail
 * supplies the raw lines through last_lines, which reads an open file backwards in chunks. Both
 * answer with an empty result when a log cannot be read, so a bad log shortens the report instead
 * of failing it.
 */
#include "app/bug_report.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "app/info.hpp"
#include "app/maintenance.hpp"
#include "app/recorder.hpp"
#include "core/caps.hpp"
#include "core/history.hpp"
#include "core/store.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "core/util/walk.hpp"
#include "core/util/time.hpp"
#include "core/util/validate.hpp"
#include "modules/mod.hpp"

namespace app {
namespace fs = std::filesystem;
using core::AppError;
using core::json;

namespace {

constexpr std::string_view kPrivacy =
    "Secrets are redacted. No files from your home folder, no environment values and no passwords are included.";
constexpr size_t kChunk = 64 * 1024;

// The two log files whose paths sort last, the last first; their tails in file order.
json log_tail() {
  json out = json::array();
  std::vector<fs::path> entries;
  std::error_code ec;
  // The error_code forms are used so that a missing or unreadable folder ends the loop rather than
  // throwing.
  for (fs::directory_iterator it(core::util::data_subdir("logs"), ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  std::sort(entries.begin(), entries.end());
  // An entry that cannot be opened still uses up one of the two turns. With kTailLines at 200, the
  // result holds at most 400 lines.
  for (size_t taken = 0; taken < 2 && !entries.empty(); ++taken) {
    const fs::path file = entries.back();
    entries.pop_back();
    // Never waits on a FIFO nor follows a link planted in the folder.
    core::util::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) continue;
    for (const auto& line : last_lines(fd.get(), kTailLines)) out.push_back(core::util::redact(line));
  }
  return out;
}

// `scan` bounds how many entries are read and `keep` how many are returned: with 500 and 50, at
// most 50 matches out of 500 entries. `wanted` is called with objects only.
json newest_matching(const core::store::JsonlStore& store, size_t scan, size_t keep,
                     const std::function<bool(const json&)>& wanted) {
  json out = json::array();
  for (auto& entry : store.read_recent(scan)) {
    if (out.size() >= keep) break;
    if (entry.is_object() && wanted(entry)) out.push_back(std::move(entry));
  }
  return out;
}

bool member_is(const json& e, const char* key, std::string_view value) {
  auto it = e.find(key);
  // The is_string test must come before get, which throws on a value of another type.
  return it != e.end() && it->is_string() && it->get<std::string>() == value;
}

}  // namespace

std::vector<std::string> last_lines(int fd, size_t count, size_t max_bytes) {
  struct stat st {};
  // Only regular files have a size that can be read back from; pipes, devices and folders give no
  // lines.
  if (count == 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return {};
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // Offset below which nothing is read: a file of 10 MiB with max_bytes at 8 MiB stops at 2 MiB, a
  // smaller file at 0.
  const uint64_t floor = size > max_bytes ? size - max_bytes : 0;
  // Read backwards until count+1 line ends lie in the buffer (the first
  // one closes the line before the earliest one kept).
  std::string buf;
  uint64_t start = size;
  size_t ends = 0;
  bool trailing_checked = false;
  while (start > floor) {
    // Each round takes the 64 KiB before `start`, or less near the floor. A file of 100000 bytes
    // is read as 34464 to 100000, then 0 to 34464.
    const uint64_t from = start - std::min<uint64_t>(kChunk, start - floor);
    std::string chunk(static_cast<size_t>(start - from), '\0');
    size_t got = 0;
    while (got < chunk.size()) {
      // pread may return fewer bytes than asked, hence the loop, and it leaves the descriptor's
      // own offset alone. A result of 0 means the file shrank after fstat, and the whole call then
      // answers with no lines.
      ssize_t n = ::pread(fd, chunk.data() + got, chunk.size() - got, static_cast<off_t>(from + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return {};
      got += static_cast<size_t>(n);
    }
    size_t skip = 0;
    if (!trailing_checked) {
      // A final "\n" ends the last line rather than opening an empty one.
      trailing_checked = true;
      if (!chunk.empty() && chunk.back() == '\n') skip = 1;
    }
    // The final line end is left out of the count, so `count` others are enough to prove that the
    // wanted lines are complete. For "a\nb\n" and a count of 1, one line end is counted, and "b"
    // is whole.
    ends += static_cast<size_t>(std::count(chunk.begin(), chunk.end() - static_cast<ptrdiff_t>(skip), '\n'));
    buf.insert(0, chunk);
    start = from;
    if (ends >= count) break;
  }
  std::string_view text = buf;
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::vector<std::string> lines;
  // Split from the end so that only the kept lines are copied.
  while (lines.size() < count) {
    const size_t nl = text.rfind('\n');
    std::string_view line = nl == std::string_view::npos ? text : text.substr(nl + 1);
    // The earliest piece is whole only when the read reached the file's start.
    if (nl == std::string_view::npos && start > 0) break;
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Repair runs on whole lines, after the chunks are joined, so a character split between two
    // chunks is not damaged.
    lines.push_back(core::util::repair_utf8(std::string(line)));
    if (nl == std::string_view::npos) break;
    text = text.substr(0, nl);
  }
  // The lines were collected last first; this restores file order.
  std::reverse(lines.begin(), lines.end());
  return lines;
}

core::AppResult<core::Envelope> bug_report(const core::Host& host, const std::string& dest,
                                           const std::string& description) {
  auto valid = core::util::validate_save_folder(dest);
  if (!valid) return std::move(valid).error();
  const fs::path& folder = *valid;
  // The limit counts characters, not bytes, so text outside ASCII is not cut short by its
  // encoding.
  if (core::util::char_count(description) > kDescriptionLimit)
    return AppError::invalid(fmt::format("Description is limited to {} characters", kDescriptionLimit));

  // Both values are const, and operator[] on a const json needs the key to exist. That is why
  // "data" is looked for with contains below before it is read.
  const json ver = app::version(host).value;
  const json diag = app::diagnostics(host).value;
  json crashes = json::array();
  for (auto& c : crash_reports()) crashes.push_back(std::move(c));
  const json report{
      {"format", "zerlap-bug-report-v1"},
      {"created", core::util::now_iso()},
      {"description", core::util::redact(description)},
      {"version", ver.is_object() && ver.contains("data") ? ver["data"] : json()},
      {"os", core::caps::os_support(host)},
      {"diagnostics", core::util::redact_value(diag.is_object() && diag.contains("data") ? diag["data"]
                                                   : json())},
      {"crash_reports", std::move(crashes)},
      {"ui_errors", core::util::redact_value(newest_matching(core::history::audit_log(), 500, 50, [](const json& e) {
         return member_is(e, "event", "ui_error") || member_is(e, "kind", "ui_error");
       }))},
      {"recent_failed_operations",
       core::util::redact_value(newest_matching(core::history::history_log(), 300, 20,
                                                [](const json& e) { return member_is(e, "result", "failed"); }))},
      {"log_tail", log_tail()},
      {"privacy", kPrivacy},
  };
  const fs::path target = folder / fmt::format("zerlap-orvan-bug-report-{}.json", core::util::file_stamp(std::time(nullptr)));
  // Private, and no lock file beside it in the user's folder: the unique
  // temporary file and the rename are all a file of its own needs.
  if (auto saved = core::store::replace_file(target, core::store::Stored<json>::write(report), 0600); !saved)
    return std::move(saved).error();
  std::error_code ec;
  // By now the report is saved, so failing to read its size gives 0 bytes and not an error.
  const uint64_t bytes = fs::file_size(target, ec);
  return modules::ok(json{{"path", target.string()}, {"bytes", ec ? 0 : bytes}});
}

}  // namespace app

/*
 * Collects the traces that crashes leave: report files, core dumps, kernel messages and pstore
 * names. crashes() gathers each source in turn, and one that fails yields null or an empty list
 * without stopping the rest; only a failed journal read turns the reply partial. Report files are
 * read in fixed chunks by crash_key_lines(), which feeds CrashKeyLines so that key lines are kept
 * and the rest is dropped. The whole report must still be valid UTF-8 to get a summary.
 */
#include "modules/logs/crashes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/json.hpp"
#include "core/tool_failure.hpp"
#include "core/util/text.hpp"
#include "core/util/walk.hpp"
#include "modules/logs/journal.hpp"

namespace logs {
namespace {
using core::json;
namespace fs = std::filesystem;

// The longest key, "ExecutablePath:", is 15 bytes, which sets kKeyProbe. A longer key added here
// without raising the probe would not match, because lines are judged on their first 15 bytes.
constexpr std::string_view kKeys[] = {"ExecutablePath:", "Package:", "Date:", "ProblemType:", "Signal:"};
// Enough of a line to tell whether it begins with a key.
constexpr size_t kKeyProbe = 15;
constexpr size_t kChunk = 1 << 16;

// Alternatives of one regular expression for journalctl's -g. Both patterns contain capitals,
// which makes journalctl match them case-sensitively.
constexpr const char* kOopsPattern = "Kernel panic|Oops|BUG:|general protection fault|soft lockup|hard LOCKUP|Call Trace";
constexpr const char* kOomPattern = "Out of memory|oom-kill|Killed process";

// Bytes at the end of `s` that begin a character the next piece completes.
size_t unfinished_tail(std::string_view s) {
  // A character has at most four bytes, so an unfinished one leaves at most three. For a piece
  // ending in E2 82, 82 is skipped as a continuation byte, then E2 needs 3 bytes but only 2 are
  // there, so 2 is returned; with AC after them the result is 0.
  for (size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    auto c = static_cast<unsigned char>(s[s.size() - back]);
    if ((c & 0xC0) == 0x80) continue;
    size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

// Entries of a folder by name, in listing order; nothing when unreadable.
std::vector<fs::directory_entry> entries_of(const fs::path& dir) {
  std::vector<fs::directory_entry> out;
  std::error_code ec;
  // The error_code overloads keep a missing or unreadable folder from throwing; an error midway
  // ends the listing with what was found so far.
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) out.push_back(*it);
  return out;
}

std::string name_text(const fs::path& p) { return core::util::repair_utf8(p.filename().string()); }

// The entries, or null and why none could be read: a journal that is not
// there is no news of a quiet kernel.
json journal_read(const core::Host& host, const std::vector<std::string>& args, std::optional<std::string>& why) {
  auto r = host.run("journalctl", args, std::chrono::seconds(30));
  auto text = journal_answer(host, r);
  if (!text) {
    // Set only on failure and left alone on success, so several reads can share one variable.
    why = core::envelope::reason_with_details(text.error());
    return nullptr;
  }
  return journal_entries(*text);
}

}  // namespace

bool is_crash_report_key(std::string_view line) {
  for (auto k : kKeys)
    if (line.starts_with(k)) return true;
  return false;
}

// A line shorter than the 15-byte probe, such as "Date: x", is still undecided at its end and is
// judged here.
void CrashKeyLines::end_line() {
  if (!decided_) keep_ = is_crash_report_key(line_);
  if (keep_) {
    if (line_.ends_with('\r')) line_.pop_back();
    keys_.push_back(std::move(line_));
  }
  // line_ may have been moved from, so clearing it gives the next line a known empty start.
  line_.clear();
  decided_ = keep_ = false;
}

// Lines may be split anywhere between pieces. After "ExecutablePa" line_ holds 12 undecided bytes;
// a following "th: /usr/bin/x\n" supplies the 3 that complete the probe, the line is judged a key,
// the remainder is appended and the line break stores it. Once bad_ is set, further input is
// ignored.
void CrashKeyLines::feed(std::string_view piece) {
  if (bad_ || piece.empty()) return;
  std::string joined;
  std::string_view check = piece;
  // Only the validity check sees the carried bytes joined on. The splitting below uses piece
  // alone, because those bytes already went through it in the previous call.
  if (!carry_.empty()) {
    joined = carry_ + std::string(piece);
    check = joined;
  }
  size_t open = unfinished_tail(check);
  if (!core::util::is_valid_utf8(check.substr(0, check.size() - open))) {
    bad_ = true;
    return;
  }
  carry_.assign(check.substr(check.size() - open));

  for (;;) {
    size_t nl = piece.find('\n');
    std::string_view part = piece.substr(0, nl);
    if (!decided_) {
      // Stops line_ at 15 bytes until the verdict, so a line that is no key never holds more than
      // that.
      size_t take = std::min(part.size(), kKeyProbe - line_.size());
      line_.append(part.substr(0, take));
      part.remove_prefix(take);
      if (line_.size() >= kKeyProbe) {
        decided_ = true;
        keep_ = is_crash_report_key(line_);
      }
    }
    if (decided_ && keep_) line_.append(part);
    if (nl == std::string_view::npos) break;
    end_line();
    piece.remove_prefix(nl + 1);
  }
}

std::optional<std::vector<std::string>> CrashKeyLines::finish() {
  // Bytes still carried at the end mean the input stopped inside a character, which makes it
  // invalid too.
  if (bad_ || !carry_.empty()) return std::nullopt;
  // A last line without a line break still counts.
  if (!line_.empty() || decided_) end_line();
  // Moves the keys out, so this has to be the last call on the object.
  return std::move(keys_);
}

std::optional<std::vector<std::string>> crash_key_lines(int fd) {
  CrashKeyLines reader;
  std::vector<char> buf(kChunk);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    reader.feed(std::string_view(buf.data(), static_cast<size_t>(n)));
  }
  return reader.finish();
}

json crash_reports(const core::Host& host) {
  json rows = json::array();
  for (const auto& e : entries_of(host.path("/var/crash"))) {
    std::string name = name_text(e.path());
    if (name.size() < 6 || !name.ends_with(".crash")) continue;
    struct stat st {};
    // Size and time describe the entry itself; for a symlink that is the link, while the open
    // below follows it.
    bool have = ::lstat(e.path().c_str(), &st) == 0;
    // Stays null when the report cannot be read or is not valid text; a readable report without
    // key lines gives an empty array.
    json summary;
    // Non-blocking, so a FIFO so named cannot hold the query; reading a
    // folder fails like any other unreadable report.
    core::util::UniqueFd fd(::open(e.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat fst {};
    if (fd && ::fstat(fd.get(), &fst) == 0 && S_ISREG(fst.st_mode))
      if (auto keys = crash_key_lines(fd.get())) summary = *keys;
    rows.push_back(json{{"file", core::util::repair_utf8(host.system_path(e.path()))},
                        {"size", have ? static_cast<uint64_t>(st.st_size) : 0},
                        {"time", have && st.st_mtime > 0 ? static_cast<int64_t>(st.st_mtime) : 0},
                        {"summary", std::move(summary)}});
  }
  return rows;
}

json pstore_records(const core::Host& host) {
  json names = json::array();
  for (const auto& e : entries_of(host.path("/sys/fs/pstore"))) names.push_back(name_text(e.path()));
  return names;
}

json coredumps(const core::Host& host) {
  if (!host.has_tool("coredumpctl")) return nullptr;
  auto r = host.run("coredumpctl", {"list", "--json=short", "--no-pager", "-q"}, std::chrono::seconds(30));
  // Exit 1 with nothing printed is "No coredumps found"; any failure lists nothing.
  if (!r || r->code != 0) return nullptr;
  return core::json_io::parse_or_null(r->out);
}

core::Envelope crashes(const core::Host& host) {
  json data = json::object();
  data["apport_reports"] = crash_reports(host);
  data["coredumps"] = coredumps(host);
  // "-k" is this boot only; the kernel transport reaches the panic that ended
  // the boot before and thirty days of out-of-memory kills.
  std::optional<std::string> why;
  data["kernel_oops_panics"] =
      journal_read(host, {"-q", "--no-pager", "-o", "json", "-n", "50", "-g", kOopsPattern, "_TRANSPORT=kernel"}, why);
  data["pstore_panic_records"] = pstore_records(host);
  data["oom_kills"] = journal_read(
      host, {"-q", "--since", "-30d", "--no-pager", "-o", "json", "-n", "50", "-g", kOomPattern, "_TRANSPORT=kernel"},
      why);
  // Set when either journal read failed, with the later failure's text winning. Everything
  // gathered is still returned.
  if (why)
    return core::envelope::avail(core::envelope::Status::Partial,
                                 "Kernel oops, panics and out-of-memory kills could not be read: " + *why,
                                 std::move(data));
  return core::envelope::ok(std::move(data));
}

}  // namespace logs

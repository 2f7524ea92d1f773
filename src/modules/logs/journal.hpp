#pragma once
// The systemd journal as every reader here sees it: the one form of a
// record, the filtered query with its follow cursor, who may read which
// journals, and counting a read's lines without holding them.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/exec.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace logs {

// {boot, comm, ident, level, message, pid, priority, transport, ts, unit}:
// every key present; "message" always text, secrets masked. Never fails.
core::json journal_entry(const core::json& record);
// The same, built from the record's own members.
core::json journal_entry(core::json&& record);
// One entry per line of journalctl's "-o json" output that parses, in its
// order; other lines (a truncated last one) are skipped.
core::json journal_entries(std::string_view json_lines);
// journalctl's standard output when the run answered: exit 0, or exit 1 with
// nothing on standard error, which is how a search ("-g") that matched
// nothing ends. Otherwise the failure (not installed, refused, bad pattern),
// and kNoJournal (not available) where nothing was read because the host
// keeps no journal at all: journalctl ends the same way there.
core::AppResult<std::string_view> journal_answer(const core::Host& host,
                                                 const core::AppResult<core::exec::CommandOutput>& run);

// The members journal_entry reads that journalctl writes only when asked:
// it always adds the cursor, both timestamps and the boot. Naming them spares
// journalctl and the reader the other twenty-odd members of each record.
inline constexpr std::string_view kEntryFields =
    "--output-fields=PRIORITY,_SYSTEMD_UNIT,_SYSTEMD_USER_UNIT,UNIT,SYSLOG_IDENTIFIER,_COMM,_PID,MESSAGE,_TRANSPORT";

// The journalctl argument list for the arguments of "logs.query", or the
// refusal ("Invalid unit", "Invalid priority", "Invalid since date",
// "Invalid until date", "Search too long") as an invalid_input error.
core::AppResult<std::vector<std::string>> journal_args(const core::json& args);

// The reply to one finished journalctl run: entries newest first and the
// cursor of the newest. A run that failed with an error text and printed no
// record answers "unsupported" with that text's first line; `all_journals`
// false makes a good reply "partial" (see kOwnLogsOnly).
core::Envelope journal_reply(const core::exec::CommandOutput& run, bool all_journals);

// The same, built as journalctl's output arrives: each complete line is
// parsed once and only the converted entries are kept.
class JournalLines {
 public:
  JournalLines();
  ~JournalLines();
  JournalLines(const JournalLines&) = delete;
  JournalLines& operator=(const JournalLines&) = delete;
  void feed(std::string_view bytes);
  core::Envelope reply(int32_t code, std::string_view stderr_text, bool all_journals) &&;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Whether journald keeps any journal file on the host: /var/log/journal or
// /run/log/journal, directly or in a machine folder.
bool journal_files_present(const core::Host& host);
// Those files ("*.journal", "*.journal~" in those folders and one level
// below), sorted by path.
std::vector<std::filesystem::path> journal_files(const core::Host& host);

// What "logs.query" answers where there is no journal at all, instead of an
// empty list that would read as a quiet system.
inline constexpr std::string_view kNoJournal =
    "No journal files were found: systemd-journald keeps no journal on this system.";
// Whether a read that found nothing found nothing because there is no journal
// (journalctl says so on standard error and still exits 0).
bool no_journal(const core::Host& host);
// kNoJournal as an "unsupported" reply holding `data`.
core::Envelope no_journal_reply(core::json data);

// "logs.query": never an error, always an envelope.
core::Envelope query(const core::Host& host, const core::json& args);

// The "partial" reason of a reader who sees only their own journal.
inline constexpr std::string_view kOwnLogsOnly =
    "Only your own logs are visible. Join the 'adm' group to read system logs.";

// Whether every journal is readable: an effective uid of 0, or the account
// is in "adm" or "systemd-journal" (groups from the host's /etc/group).
bool reads_all_journals(const core::Host& host, std::string_view user, uid_t euid);
// The same for this process and the account it acts for.
bool reads_all_journals(const core::Host& host);

// Runs journalctl with `args` (30 s bound) and counts the lines of its
// standard output as they arrive, holding none of them: every line counts,
// an empty one too, and a last line without a line break. The runner's
// errors (missing journalctl, the time-out) pass through.
core::AppResult<uint64_t> count_journal_lines(const core::Host& host, const std::vector<std::string>& args);

// Counts lines of a text that arrives in pieces, as count_journal_lines does.
class LineCounter {
 public:
  void feed(std::string_view bytes);
  uint64_t lines() const { return lines_ + (open_ ? 1 : 0); }

 private:
  uint64_t lines_ = 0;
  bool open_ = false;  // bytes seen since the last line break
};

}  // namespace logs

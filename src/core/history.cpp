/*
 * Writes finished operations to a history log and an audit log, both kept as JSON lines in the
 * history data folder. record cleans secrets out of an entry, stores it in full and then adds a
 * short audit line; audit stores a free-form event. The order in record matters, because the entry
 * is serialized only after redaction. Write failures end in the program's log and are not
 * returned.
 */
#include "core/history.hpp"

#include "core/log.hpp"
#include "core/store/codec.hpp"
#include "core/util/folders.hpp"
#include "core/util/redact.hpp"
#include "core/util/time.hpp"

namespace core::store::codec {
using core::history::HistoryEntry;

// Maps each field to its JSON key for the record codec. The static object is built once, on first
// use, and shared by later calls.
template <>
const Schema<HistoryEntry>& schema<HistoryEntry>() {
  constexpr auto D = Presence::Defaulted;
  static const Schema<HistoryEntry> s{{
                                          text("id", &HistoryEntry::id),
                                          text("ts", &HistoryEntry::ts),
                                          text("module", &HistoryEntry::module),
                                          text("action", &HistoryEntry::action),
                                          text("title", &HistoryEntry::title),
                                          text("result", &HistoryEntry::result),
                                          text("verification", &HistoryEntry::verification),
                                          boolean("privileged", &HistoryEntry::privileged),
                                          uint("duration_ms", &HistoryEntry::duration_ms),
                                          opt_text("error", &HistoryEntry::error),
                                          opt_text("recovery", &HistoryEntry::recovery),
                                          text("user", &HistoryEntry::user),
                                          any("before", &HistoryEntry::before, D),
                                          any("after", &HistoryEntry::after, D),
                                      },
                                      [] { return HistoryEntry{}; }};
  return s;
}

}  // namespace core::store::codec

namespace core::history {

ZORQ_RECORD_CODEC_IMPL(HistoryEntry)

core::store::JsonlStore history_log() {
  return core::store::JsonlStore::make(core::util::data_subdir("history"), "operations", 1'000'000, 5);
}

core::store::JsonlStore audit_log() {
  return core::store::JsonlStore::make(core::util::data_subdir("history"), "audit", 1'000'000, 5);
}

namespace {
constexpr std::string_view kTarget = "zorq::core::history";

// The one place where audit lines are written. A failure stops here, so neither audit nor record
// has to handle it.
void append_audit(const json& line) {
  if (auto r = audit_log().append(line); !r) ZLOG_ERROR(kTarget, "audit write failed: {}", r.error().text());
}
}  // namespace

void audit(std::string_view event, json detail) {
  json line = json::object();
  line["ts"] = core::util::now_iso();
  line["user"] = core::util::current_user();
  line["event"] = std::string(event);
  // Moved, not copied: detail is the function's own value and is not used again.
  line["detail"] = std::move(detail);
  append_audit(line);
}

// Takes the entry by value, so redaction and the user name change this copy and not the caller's.
void record(HistoryEntry entry) {
  entry.title = core::util::redact(entry.title);
  if (entry.error) entry.error = core::util::redact(*entry.error);
  // The states come from the machine and may hold secrets as well.
  if (!entry.before.is_null()) entry.before = core::util::redact_value(entry.before);
  // A null state stays null and so still means that nothing was captured.
  if (!entry.after.is_null()) entry.after = core::util::redact_value(entry.after);
  // Overwrites whatever the caller put there.
  entry.user = core::util::current_user();

  if (auto r = history_log().append(entry.serialize_ordered()); !r)
    ZLOG_ERROR(kTarget, "history write failed: {}", r.error().text());

  // The audit line repeats who did what, with which result, but leaves out the title, the error
  // and the states. Its id and ts are those of the history entry, so the two can be matched.
  json line = json::object();
  line["action"] = entry.action;
  line["event"] = "operation";
  line["id"] = entry.id;
  line["module"] = entry.module;
  line["privileged"] = entry.privileged;
  line["result"] = entry.result;
  line["ts"] = entry.ts;
  line["user"] = entry.user;
  append_audit(line);
}

}  // namespace core::history

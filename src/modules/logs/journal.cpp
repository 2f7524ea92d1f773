#include "modules/logs/journal.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/util/json_members.hpp"
#include "core/util/numbers.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"

namespace logs {
namespace {
using core::json;

constexpr std::string_view kLevels[] = {"emerg", "alert", "crit", "err", "warning", "notice", "info", "debug"};

json copy_of(const json& record, const char* key) {
  auto it = record.find(key);
  return it == record.end() ? json(nullptr) : *it;
}

json timestamp(const json& record) {
  auto it = record.find("__REALTIME_TIMESTAMP");
  if (it == record.end() || !it->is_string()) return nullptr;
  std::string_view s = it->get_ref<const std::string&>();
  // One sign at most; from_chars takes a "-" but not a "+".
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-')) return nullptr;
  }
  if (s.empty() || s.starts_with('+')) return nullptr;
  int64_t v = 0;
  auto [end, err] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (err != std::errc() || end != s.data() + s.size()) return nullptr;
  return v / 1000;
}

std::string message_of(const json& record) {
  auto it = record.find("MESSAGE");
  if (it == record.end()) return {};
  if (it->is_string()) return core::util::redact(it->get_ref<const std::string&>());
  if (!it->is_array()) return {};
  // journalctl's form of a message that is not valid text: its bytes.
  std::string bytes;
  for (const auto& b : *it) {
    if (b.is_number_unsigned()) bytes.push_back(static_cast<char>(b.get<uint64_t>() & 0xFF));
    else if (b.is_number_integer() && b.get<int64_t>() >= 0) bytes.push_back(static_cast<char>(b.get<int64_t>() & 0xFF));
  }
  return core::util::redact(core::util::repair_utf8(std::move(bytes)));
}

// The members an entry is made of, and the cursor. A record has thirty-odd:
// keeping only these (and no set of every key for a duplicate check) halves
// the conversion's cost. journalctl writes each member once (repeated fields
// become arrays); a record repeating one of these is dropped as before.
constexpr std::string_view kKept[] = {"__CURSOR", "__REALTIME_TIMESTAMP", "PRIORITY", "_SYSTEMD_UNIT",
                                      "_SYSTEMD_USER_UNIT", "UNIT", "SYSLOG_IDENTIFIER", "_COMM",
                                      "_PID", "MESSAGE", "_BOOT_ID", "_TRANSPORT"};

std::optional<json> parse_record(std::string_view line) {
  unsigned seen = 0;
  bool refused = false;
  auto cb = [&](int depth, json::parse_event_t ev, json& parsed) {
    switch (ev) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        if (depth >= core::json_io::kMaxDepth) refused = true;  // as every other parse
        return !refused;
      case json::parse_event_t::key: {
        if (depth != 1) return true;
        const auto& k = parsed.get_ref<const std::string&>();
        for (size_t i = 0; i < std::size(kKept); ++i)
          if (k == kKept[i]) {
            if (seen & (1u << i)) refused = true;
            seen |= 1u << i;
            return true;
          }
        return false;  // the member is skipped
      }
      default:
        return true;
    }
  };
  json record = json::parse(line.begin(), line.end(), cb, /*allow_exceptions=*/false, /*ignore_comments=*/false);
  if (refused || record.is_discarded()) return std::nullopt;
  return record;
}

}  // namespace

json journal_entry(const json& record) {
  if (!record.is_object())
    return json{{"ts", nullptr},   {"priority", nullptr}, {"level", nullptr}, {"unit", nullptr},
                {"ident", nullptr}, {"comm", nullptr},    {"pid", nullptr},   {"message", ""},
                {"boot", nullptr},  {"transport", nullptr}};
  json priority, level;
  if (auto p = record.find("PRIORITY"); p != record.end() && p->is_string()) {
    if (auto v = core::util::parse_u64(p->get_ref<const std::string&>())) {
      priority = *v;
      level = std::string(kLevels[*v < 7 ? *v : 7]);
    }
  }
  json unit;
  for (const char* key : {"_SYSTEMD_UNIT", "_SYSTEMD_USER_UNIT", "UNIT"}) {
    auto u = record.find(key);
    if (u != record.end() && u->is_string()) {
      unit = *u;
      break;
    }
  }
  // Member by member: a braced list would build and copy a pair array per key.
  json e(json::value_t::object);
  e["ts"] = timestamp(record);
  e["priority"] = std::move(priority);
  e["level"] = std::move(level);
  e["unit"] = std::move(unit);
  e["ident"] = copy_of(record, "SYSLOG_IDENTIFIER");
  e["comm"] = copy_of(record, "_COMM");
  e["pid"] = copy_of(record, "_PID");
  e["message"] = message_of(record);
  e["boot"] = copy_of(record, "_BOOT_ID");
  e["transport"] = copy_of(record, "_TRANSPORT");
  return e;
}

json journal_entry(json&& record) {
  if (!record.is_object()) return journal_entry(static_cast<const json&>(record));
  // The record's own map nodes are re-keyed into the entry: 5,000 entries
  // otherwise cost 50,000 node and string allocations, most of the
  // conversion's time.
  json e(json::value_t::object);
  auto& in = record.get_ref<json::object_t&>();
  auto& out = e.get_ref<json::object_t&>();
  auto move_as = [&](json::object_t::iterator it, const char* name, json value) {
    auto node = in.extract(it);
    node.key() = name;
    node.mapped() = std::move(value);
    out.insert(std::move(node));
  };
  auto take = [&](const char* from, const char* name) {
    auto it = in.find(std::string_view(from));
    if (it == in.end()) out.emplace(name, nullptr);
    else move_as(it, name, std::move(it->second));
  };
  // Every value is worked out from the record before any node leaves it.
  json ts = timestamp(record);
  json priority, level;
  if (auto p = in.find(std::string_view("PRIORITY")); p != in.end() && p->second.is_string()) {
    if (auto v = core::util::parse_u64(p->second.get_ref<const std::string&>())) {
      priority = *v;
      level = std::string(kLevels[*v < 7 ? *v : 7]);
    }
  }
  std::string message = message_of(record);
  auto unit = in.end();
  for (const char* key : {"_SYSTEMD_UNIT", "_SYSTEMD_USER_UNIT", "UNIT"}) {
    auto u = in.find(std::string_view(key));
    if (u != in.end() && u->second.is_string()) {
      unit = u;
      break;
    }
  }
  if (unit != in.end()) move_as(unit, "unit", std::move(unit->second));
  else out.emplace("unit", nullptr);
  if (auto it = in.find(std::string_view("__REALTIME_TIMESTAMP")); it != in.end()) move_as(it, "ts", std::move(ts));
  else out.emplace("ts", std::move(ts));
  if (auto it = in.find(std::string_view("PRIORITY")); it != in.end()) move_as(it, "priority", std::move(priority));
  else out.emplace("priority", std::move(priority));
  if (auto it = in.find(std::string_view("MESSAGE")); it != in.end()) move_as(it, "message", std::move(message));
  else out.emplace("message", std::move(message));
  out.emplace("level", std::move(level));
  take("SYSLOG_IDENTIFIER", "ident");
  take("_COMM", "comm");
  take("_PID", "pid");
  take("_BOOT_ID", "boot");
  take("_TRANSPORT", "transport");
  return e;
}

json journal_entries(std::string_view json_lines) {
  json rows = json::array();
  for (auto line : core::util::split_lines(json_lines))
    if (auto record = core::json_io::parse(line)) rows.push_back(journal_entry(*record));
  return rows;
}

struct JournalLines::State {
  std::string pending;  // bytes after the last line break
  json entries = json::array();
  json cursor;

  void take(std::string_view line) {
    auto record = core::util::is_valid_utf8(line) ? parse_record(line) : parse_record(core::util::repair_utf8(line));
    if (!record) return;
    const json& c = core::util::member_or_null(*record, "__CURSOR");
    cursor = c.is_string() ? c : json(nullptr);
    entries.push_back(journal_entry(std::move(*record)));
  }
};

JournalLines::JournalLines() : state_(std::make_unique<State>()) {}
JournalLines::~JournalLines() = default;

void JournalLines::feed(std::string_view bytes) {
  std::string& pending = state_->pending;
  pending.append(bytes);
  size_t end = pending.rfind('\n');
  if (end == std::string::npos) return;
  for (std::string_view line : core::util::split_lines(std::string_view(pending).substr(0, end + 1)))
    state_->take(line);
  pending.erase(0, end + 1);
}

core::Envelope JournalLines::reply(int32_t code, std::string_view stderr_text, bool all_journals) && {
  for (std::string_view line : core::util::split_lines(state_->pending)) state_->take(line);
  state_->pending.clear();
  json& entries = state_->entries;
  json& cursor = state_->cursor;
  // journalctl exits 1 with nothing on standard error when a search finds
  // nothing; a bad pattern, cursor or boot leaves its reason there.
  // A reader outside the journal groups with no journal of their own gets
  // journalctl's permission complaint: that is the own-logs-only answer with
  // its group hint, not a failure.
  const bool refused_reader = !all_journals && (stderr_text.find("insufficient permissions") != std::string_view::npos ||
                                                stderr_text.find("ermission denied") != std::string_view::npos);
  if (code != 0 && entries.empty() && !refused_reader) {
    auto lines = core::util::split_lines(core::util::trim_view(stderr_text));
    if (!lines.empty())
      return core::envelope::avail(core::envelope::Status::Unsupported,
                                   core::util::redact(core::util::trim_view(lines.front())), nullptr);
  }
  std::reverse(entries.begin(), entries.end());
  const size_t count = entries.size();
  json data(json::value_t::object);
  data["entries"] = std::move(entries);
  data["cursor"] = std::move(cursor);
  data["count"] = count;
  if (all_journals) return core::envelope::ok(std::move(data));
  return core::envelope::avail(core::envelope::Status::Partial, kOwnLogsOnly, std::move(data));
}

core::AppResult<std::string_view> journal_answer(const core::AppResult<core::exec::CommandOutput>& run) {
  if (!run) return run.error();
  if (run->code == 0 || (run->code == 1 && core::util::trim_view(run->err).empty())) return std::string_view(run->out);
  return core::exec::classify_failure("journalctl", *run);
}

core::Envelope journal_reply(const core::exec::CommandOutput& run, bool all_journals) {
  JournalLines lines;
  lines.feed(run.out);
  return std::move(lines).reply(run.code, run.err, all_journals);
}

}  // namespace logs

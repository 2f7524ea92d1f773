#include "modules/logs/journal.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// only these are built into values, the others are checked and passed over
// without a value, a key or a string being made for them. journalctl writes
// each member once (repeated fields become arrays); a record repeating one of
// these is dropped.
constexpr std::string_view kKept[] = {"__CURSOR", "__REALTIME_TIMESTAMP", "PRIORITY", "_SYSTEMD_UNIT",
                                      "_SYSTEMD_USER_UNIT", "UNIT", "SYSLOG_IDENTIFIER", "_COMM",
                                      "_PID", "MESSAGE", "_BOOT_ID", "_TRANSPORT"};

// One line into the record of its kept members: an object, or null for a
// line holding some other JSON value. Nesting deeper than every other parse
// allows, a repeated kept member or a fault of the text ends the reading.
class RecordReader {
 public:
  json record;
  bool done = false;

  bool null() { return put(json(nullptr)); }
  bool boolean(bool v) { return put(json(v)); }
  bool number_integer(json::number_integer_t v) { return put(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return put(json(v)); }
  bool number_float(json::number_float_t v, const json::string_t&) { return put(json(v)); }
  bool string(json::string_t& v) { return put(json(v)); }
  bool binary(json::binary_t& v) { return put(json(json::binary_t(v))); }
  bool start_object(size_t) { return open(json::value_t::object); }
  bool start_array(size_t) { return open(json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool key(json::string_t& k) {
    if (skip_from_ != 0) return true;
    if (depth_ > 1) {
      nested_key_ = k;
      return true;
    }
    slot_ = nullptr;
    for (size_t i = 0; i < std::size(kKept); ++i)
      if (k == kKept[i]) {
        if (seen_ & (1u << i)) return false;
        seen_ |= 1u << i;
        slot_ = &record[k];
        break;
      }
    return true;
  }

 private:
  size_t depth_ = 0;      // containers open
  size_t skip_from_ = 0;  // depth of the container passed over, 0: none
  unsigned seen_ = 0;     // kept members met, one bit each
  json* slot_ = nullptr;  // the kept member whose value comes next
  std::string nested_key_;
  std::vector<json*> building_;  // containers of a kept value, innermost last

  // Where a value goes: the kept member, or the container being built; null
  // when it is passed over.
  json* place(json&& v) {
    if (!building_.empty()) {
      json& c = *building_.back();
      if (c.is_array()) {
        c.push_back(std::move(v));
        return &c.back();
      }
      json& m = c[nested_key_];
      m = std::move(v);
      return &m;
    }
    if (!slot_) return nullptr;
    json* at = slot_;
    slot_ = nullptr;
    *at = std::move(v);
    return at;
  }

  bool put(json&& v) {
    if (depth_ == 0) done = true;  // a line of one plain value
    else if (skip_from_ == 0) place(std::move(v));
    return true;
  }

  bool open(json::value_t type) {
    if (depth_ >= size_t(core::json_io::kMaxDepth)) return false;
    ++depth_;
    if (skip_from_ != 0) return true;
    if (depth_ == 1) {
      if (type == json::value_t::object) record = json(json::value_t::object);
      else skip_from_ = 1;
      return true;
    }
    if (json* c = place(json(type))) building_.push_back(c);
    else skip_from_ = depth_;
    return true;
  }

  bool close() {
    if (skip_from_ == depth_) skip_from_ = 0;
    else if (skip_from_ == 0 && depth_ > 1) building_.pop_back();
    if (--depth_ == 0) done = true;
    return true;
  }
};

std::optional<json> parse_record(std::string_view line) {
  RecordReader reader;
  if (!json::sax_parse(line.begin(), line.end(), &reader) || !reader.done) return std::nullopt;
  return std::move(reader.record);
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
    // The entry does not show the cursor: it moves out of the record.
    auto c = record->is_object() ? record->find("__CURSOR") : record->end();
    cursor = c != record->end() && c->is_string() ? std::move(*c) : json(nullptr);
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

core::AppResult<std::string_view> journal_answer(const core::Host& host,
                                                 const core::AppResult<core::exec::CommandOutput>& run) {
  if (!run) return run.error();
  if (run->code != 0 && !(run->code == 1 && core::util::trim_view(run->err).empty()))
    return core::exec::classify_failure("journalctl", *run);
  if (core::util::trim_view(run->out).empty() && no_journal(host))
    return core::AppError::make(core::ErrorCode::NotAvailable, std::string(kNoJournal));
  return std::string_view(run->out);
}

core::Envelope journal_reply(const core::exec::CommandOutput& run, bool all_journals) {
  JournalLines lines;
  lines.feed(run.out);
  return std::move(lines).reply(run.code, run.err, all_journals);
}

}  // namespace logs

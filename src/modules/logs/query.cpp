/*
 * Turns the arguments of a log query into a journalctl command line, runs it and shapes the reply.
 * journal_args checks the values and builds the list; query feeds the output to JournalLines as it
 * arrives, then lets it build the envelope. A refused argument or a run that could not be carried
 * out becomes an "unsupported" envelope instead of an error. The search for journal files tells an
 * empty result from a host that keeps no journal.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/validate.hpp"
#include "modules/logs/journal.hpp"
#include "modules/mod.hpp"

namespace logs {
namespace {
using core::json;

constexpr std::string_view kLevelNames[] = {"emerg", "alert", "crit", "err", "warning", "notice", "info", "debug"};
constexpr uint64_t kDefaultLines = 500;
constexpr uint64_t kMinLines = 10;
constexpr uint64_t kMaxLines = 5000;
// Compared with the string's size, so it counts bytes: a two-byte UTF-8 letter counts twice.
constexpr size_t kMaxSearch = 200;

// A string argument; the empty string and every other type count as absent.
std::optional<std::string> text_arg(const json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

// The query's row has already refused a count that is no whole number.
uint64_t line_count(const json& args) {
  auto read = modules::unsigned_or(args, "lines", kDefaultLines);
  const uint64_t n = read ? *read : kDefaultLines;
  // A count out of range is clamped, not refused: 3 becomes 10 and 9000 becomes 5000.
  return n < kMinLines ? kMinLines : n > kMaxLines ? kMaxLines : n;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// True for an empty string too, so a caller that needs a digit must check the length itself.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}
bool is_hex_or_dash(char c) { return is_digit(c) || c == '-' || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool valid_priority(std::string_view p) {
  if (all_digits(p)) return true;
  for (auto name : kLevelNames)
    if (p == name) return true;
  return false;
}

// "NN:NN" at s[i].
bool clock_at(std::string_view s, size_t i) {
  // The length is tested first, which keeps every index inside the string: for i = 11 it needs 16
  // characters.
  return s.size() >= i + 5 && is_digit(s[i]) && is_digit(s[i + 1]) && s[i + 2] == ':' && is_digit(s[i + 3]) &&
         is_digit(s[i + 4]);
}

// -?\d+[dhm] | YYYY-MM-DD[ HH:MM[:SS]] | today | yesterday, ASCII digits,
// the whole value.
bool valid_time(std::string_view t) {
  if (t == "today" || t == "yesterday") return true;
  // Only the shape is checked, not the calendar: "2024-99-99" passes. The size test must stay
  // first, as substr and the indexes rely on it.
  if (t.size() >= 10 && all_digits(t.substr(0, 4)) && t[4] == '-' && all_digits(t.substr(5, 2)) && t[7] == '-' &&
      all_digits(t.substr(8, 2))) {
    if (t.size() == 10) return true;
    if (t[10] != ' ' || !clock_at(t, 11)) return false;
    // 16 characters are a date with "HH:MM", 19 add ":SS"; any other length is refused, so
    // trailing text cannot slip through.
    if (t.size() == 16) return true;
    return t.size() == 19 && t[16] == ':' && is_digit(t[17]) && is_digit(t[18]);
  }
  std::string_view r = t;
  if (r.starts_with('-')) r.remove_prefix(1);
  // At least one character must stand before the unit. Without this, "d" or "-d" would pass, since
  // all_digits accepts an empty string.
  if (r.size() < 2) return false;
  char unit = r.back();
  r.remove_suffix(1);
  return (unit == 'd' || unit == 'h' || unit == 'm') && all_digits(r);
}

core::AppError refusal(std::string_view reason) {
  return core::AppError::make(core::ErrorCode::InvalidInput, std::string(reason));
}

}  // namespace

core::AppResult<std::vector<std::string>> journal_args(const json& args) {
  std::vector<std::string> out = {"-q",          "--no-pager", "-o", "json", std::string(kEntryFields),
                                  "-n",          std::to_string(line_count(args))};

  auto source = text_arg(args, "source");
  // An absent source equals none of these names, so it adds no option, and neither does an unknown
  // one.
  if (source == "kernel") out.push_back("-k");
  else if (source == "user") out.push_back("--user");
  else if (source == "boot") {
    // One argument: journalctl reads a separate "-f" or "-D" as an option of
    // its own (follow, another folder).
    std::string boot = "0";
    if (args.is_object()) {
      auto b = args.find("boot");
      if (b != args.end() && b->is_string()) {
        const auto& v = b->get_ref<const std::string&>();
        bool ok = true;
        // One character outside hex digits and dashes leaves boot at "0", the current boot,
        // without a refusal; "-1" passes and gives "--boot=-1".
        for (char c : v) ok = ok && is_hex_or_dash(c);
        if (ok) boot = v;
      }
    }
    out.push_back("--boot=" + boot);
  }

  if (auto unit = text_arg(args, "unit")) {
    if (!core::util::validate_unit(*unit)) return refusal("Invalid unit");
    // The order of the tests matters: contains guards the const lookup, and is_boolean guards get,
    // which throws on another type.
    bool user = args.is_object() && args.contains("user") && args["user"].is_boolean() && args["user"].get<bool>();
    out.push_back(user ? "--user-unit" : "-u");
    out.push_back(*unit);
  }
  if (auto p = text_arg(args, "priority")) {
    if (!valid_priority(*p)) return refusal("Invalid priority");
    out.push_back("-p");
    out.push_back(*p);
  }
  // "today" and "yesterday" end in "y" and dates in a digit, so the last-letter test below changes
  // relative times only: "2h" becomes "-2h", while "-2h" stays as it is.
  for (const char* key : {"since", "until"}) {
    auto t = text_arg(args, key);
    if (!t) continue;
    if (!valid_time(*t)) return refusal(std::string("Invalid ") + key + " date");
    // journalctl reads "2h" as a timestamp and refuses it; an unsigned
    // relative time means that long ago.
    if (!t->starts_with('-') && (t->back() == 'd' || t->back() == 'h' || t->back() == 'm')) t->insert(0, "-");
    out.push_back(std::string("--") + key);
    out.push_back(*t);
  }
  if (auto g = text_arg(args, "grep")) {
    if (g->size() > kMaxSearch) return refusal("Search too long");
    // The pattern follows "-g" as an argument of its own, so one that begins with a dash is still
    // read as the pattern.
    out.insert(out.end(), {"-g", *g, "--case-sensitive=false"});
  }
  // Gives the entries after the cursor, without the one it names, so passing on the last reply's
  // cursor repeats nothing.
  if (auto c = text_arg(args, "cursor")) out.insert(out.end(), {"--after-cursor", *c});
  return out;
}

core::Envelope query(const core::Host& host, const json& args) {
  auto list = journal_args(args);
  if (!list) return core::envelope::avail(core::envelope::Status::Unsupported, list.error().message, nullptr);
  // Converted as it arrives: the raw output of 5000 entries is never held.
  JournalLines lines;
  auto run = host.run_chunked("journalctl", *list, std::chrono::seconds(30),
                              [&](std::string_view bytes) { lines.feed(bytes); });
  if (!run) return core::envelope::avail(core::envelope::Status::Unsupported, run.error().message, nullptr);
  // A user reads their own journal in full.
  bool all = text_arg(args, "source") == "user" || reads_all_journals(host);
  // reply takes in the unfinished last line and moves the entries out, so it must come after the
  // run has ended, and lines must not be used again.
  core::Envelope reply = std::move(lines).reply(run->code, run->err, all);
  // journalctl answers an empty list, exit 0, when there is no journal to read.
  const json& data = reply.value["data"];
  // data is null in an "unsupported" reply, hence the object test before "entries" is read. With a
  // cursor, an empty list just means nothing new. The folder walk comes last because it costs the
  // most.
  if (data.is_object() && data["entries"].empty() && !text_arg(args, "cursor") && no_journal(host))
    return no_journal_reply(nullptr);
  return reply;
}

bool no_journal(const core::Host& host) { return !journal_files_present(host); }

core::Envelope no_journal_reply(json data) {
  return core::envelope::avail(core::envelope::Status::Unsupported, kNoJournal, std::move(data));
}

// The error_code overloads make a missing or unreadable folder contribute nothing instead of
// throwing.
std::vector<std::filesystem::path> journal_files(const core::Host& host) {
  namespace fs = std::filesystem;
  std::vector<fs::path> out;
  auto add = [&](const fs::directory_entry& e) {
    std::error_code ec;
    const std::string name = e.path().filename().string();
    if (e.is_regular_file(ec) && (name.ends_with(".journal") || name.ends_with(".journal~"))) out.push_back(e.path());
  };
  for (const char* folder : {"/var/log/journal", "/run/log/journal"}) {
    std::error_code ec;
    for (fs::directory_iterator it(host.path(folder), ec), end; !ec && it != end; it.increment(ec)) {
      add(*it);
      std::error_code dir_ec;
      // Errors here go to dir_ec, so one unreadable machine folder does not end the outer loop,
      // which watches ec.
      if (!it->is_directory(dir_ec)) continue;
      for (fs::directory_iterator in(it->path(), dir_ec), stop; !dir_ec && in != stop; in.increment(dir_ec)) add(*in);
    }
  }
  // Directory iteration has no defined order; sorting makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

bool journal_files_present(const core::Host& host) { return !journal_files(host).empty(); }

}  // namespace logs

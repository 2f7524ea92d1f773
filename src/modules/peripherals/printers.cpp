/*
 * Turns the text of several lpstat runs into one reply. The parsers work on plain text and run
 * nothing; printers() makes the calls and hands the outputs on. A run that fails costs its own
 * part of the reply and leaves the others intact. The parsers repair their input to valid UTF-8
 * before cutting it, since the pieces end up in JSON.
 */
#include "modules/peripherals/printers.hpp"

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"

namespace peripherals {
using core::json;

namespace {

// lpstat's standard output whatever its exit code; nothing when it did not run.
std::optional<std::string> lpstat(const core::Host& host, const char* option) {
  // A non-zero exit gives nothing, so callers cannot tell it from a tool that did not run.
  auto out = host.run("lpstat", {option}, std::chrono::seconds(30));
  if (!out || out->code != 0) return std::nullopt;
  return std::move(out->out);
}
std::optional<std::string> lpstat(const core::Host& host, const char* a, const char* b) {
  auto out = host.run("lpstat", {a, b}, std::chrono::seconds(30));
  if (!out || out->code != 0) return std::nullopt;
  return std::move(out->out);
}

}  // namespace

// Keeps one record open while its detail lines are read, and pushes it when the next printer line
// or the end of the text comes. For example, "printer Office is idle." opens name "Office" with
// status "Office is idle.", and an indented "Form mounted:" below it adds form_mounted with an
// empty text.
json printer_records(std::string_view lpstat_lp) {
  const std::string text = core::util::repair_utf8(lpstat_lp);
  json out = json::array();
  json open = nullptr;
  for (std::string_view line : core::util::split_lines(text)) {
    if (line.starts_with("printer ")) {
      if (!open.is_null()) out.push_back(std::move(open));
      std::string_view rest = line.substr(8);
      auto words = core::util::split_words(rest);
      open = json{{"name", words.empty() ? std::string() : std::string(words[0])},
                  {"status", std::string(rest)},
                  {"enabled", rest.find("disabled") == std::string_view::npos}};
      continue;
    }
    // Detail lines before the first printer line belong to no record.
    if (open.is_null()) continue;
    std::string_view detail = core::util::trim_view(line);
    auto colon = detail.find(':');
    if (colon == std::string_view::npos) continue;
    std::string key = core::util::lower_utf8(core::util::trim_view(detail.substr(0, colon)));
    for (char& c : key)
      if (c == ' ') c = '_';
    // The split is at the first colon, so later colons stay in the value. A repeated key
    // overwrites the earlier value.
    open[key] = core::util::trim(detail.substr(colon + 1));
  }
  if (!open.is_null()) out.push_back(std::move(open));
  return out;
}

json print_job_record(std::string_view line) {
  const std::string text = core::util::repair_utf8(line);
  auto words = core::util::split_words(text);
  auto word = [&](size_t i) { return i < words.size() ? json(std::string(words[i])) : json(nullptr); };
  return json{{"job", word(0)}, {"user", word(1)}, {"size", word(2)}, {"raw", text}};
}

json default_destination(std::string_view lpstat_d) {
  const std::string text = core::util::repair_utf8(lpstat_d);
  auto start = text.find(": ");
  if (start == std::string::npos) return nullptr;
  start += 2;
  auto end = text.find(": ", start);
  // "system default destination: Office" gives "Office". A second ": " ends the piece, so "a: b:
  // c" gives "b".
  return core::util::trim(std::string_view(text).substr(start, end == std::string::npos ? end : end - start));
}

core::Envelope printers(const core::Host& host) {
  if (!host.has_tool("lpstat")) return core::envelope::missing("lpstat");
  // A failed listing is parsed as empty text, so "printers" is then an empty list, not null.
  json list = printer_records(lpstat(host, "-l", "-p").value_or(""));
  auto d = lpstat(host, "-d");
  json jobs = json::array();
  if (auto o = lpstat(host, "-o"))
    for (std::string_view line : core::util::split_lines(*o)) jobs.push_back(print_job_record(line));
  auto r = lpstat(host, "-r");
  auto v = lpstat(host, "-v");
  return core::envelope::ok(json{{"printers", std::move(list)},
                                 {"default", d ? default_destination(*d) : json(nullptr)},
                                 {"jobs", std::move(jobs)},
                                 {"scheduler", r ? json(core::util::trim(*r)) : json(nullptr)},
                                 {"devices", v ? json(core::util::redact(*v)) : json(nullptr)}});
}

}  // namespace peripherals

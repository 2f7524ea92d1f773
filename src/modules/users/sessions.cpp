// Sessions from logind, logins from the login records.
#include "modules/users/sessions.hpp"

#include <chrono>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/text.hpp"

namespace users {
using core::json;

namespace {
// Applies to each run on its own, so an answer built from several programs can take longer.
constexpr std::chrono::seconds kTimeout{30};

// Standard output of a program that ran and succeeded.
std::optional<std::string> output_of(const core::Host& host, std::string_view program,
                                     const std::vector<std::string>& args) {
  // A non-zero exit drops the output too: callers never see partial text from a failed program.
  auto r = host.run(program, args, kTimeout);
  if (!r || r->code != 0) return std::nullopt;
  return std::move(r->out);
}
}  // namespace

bool is_login_record_line(std::string_view line) {
  return !core::util::trim_view(line).empty() && !line.starts_with("wtmp");
}

// The words are taken by position, so "root tty1 host1 Mon" gives user "root", tty "tty1" and from
// "host1". "raw" keeps the times and everything else those three leave out.
json login_record(std::string_view line) {
  auto words = core::util::split_words(line);
  auto word = [&](size_t i) { return i < words.size() ? json(std::string(words[i])) : json(nullptr); };
  return {{"user", word(0)}, {"tty", word(1)}, {"from", word(2)}, {"raw", std::string(line)}};
}

std::vector<std::string> lastlog_lines(std::string_view text) {
  std::vector<std::string> out;
  auto lines = core::util::split_lines(text);
  // Starting at 1 skips the heading and also copes with empty text, where the loop never runs.
  for (size_t i = 1; i < lines.size(); ++i)
    if (lines[i].find("**Never logged in**") == std::string_view::npos) out.emplace_back(lines[i]);
  return out;
}

json login_history_data(std::optional<std::string_view> last_output,
                        std::optional<std::string_view> lastlog_output) {
  json history = json::array();
  // An absent output is read as empty text and so adds no records.
  for (std::string_view line : core::util::split_lines(last_output.value_or("")))
    if (is_login_record_line(line)) history.push_back(login_record(line));
  json per_user = json::array();
  if (lastlog_output)
    for (auto& l : lastlog_lines(*lastlog_output)) per_user.push_back(std::move(l));
  return {{"history", std::move(history)}, {"last_login_per_user", std::move(per_user)}};
}

json session_properties(std::string_view show_output) {
  json props = json::object();
  for (std::string_view line : core::util::split_lines(show_output)) {
    // Only the first "=" splits, so "Desktop=a=b" gives "a=b", and "RemoteHost=" gives an empty
    // text rather than a missing key. Lines without "=" are passed over.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    props[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
  }
  return props;
}

json session_row(const json& element, const json& properties, const std::optional<std::string>& session_id) {
  // An element that is not an object still gives a row, holding just the properties and "current".
  json row = element.is_object() ? element : json::object();
  // Runs after the copy so that a property replaces a listing member of the same name.
  for (auto& [k, v] : properties.items()) row[k] = v;
  // Read from the listing's element, not from the merged row, so the properties cannot change
  // which session counts as current.
  std::string id = element.is_object() && element.contains("session") && element["session"].is_string()
                       ? element["session"].get<std::string>()
                       : std::string();
  // Without a session id on the host, no row is marked current.
  row["current"] = session_id.has_value() && *session_id == id;
  return row;
}

core::AppResult<json> read_sessions(const Host& host) {
  auto list = host.run_json("loginctl", {"list-sessions", "-o", "json", "--no-pager"});
  if (!list) return core::AppError::make(list.error().code, list.error().message);
  if (!list->is_array()) return core::AppError::make(core::ErrorCode::CommandFailed, "unexpected output");
  json rows = json::array();
  for (const json& element : *list) {
    std::string id = element.is_object() && element.contains("session") && element["session"].is_string()
                         ? element["session"].get<std::string>()
                         : std::string();
    // One more loginctl run for each listed session. If it fails, for instance because the session
    // ended after the listing, the row stays with the listing's members alone.
    auto shown = output_of(host, "loginctl",
                           {"show-session", id, "-p", "Type", "-p", "Remote", "-p", "RemoteHost", "-p", "State", "-p",
                            "Timestamp", "-p", "Class", "-p", "Desktop"});
    rows.push_back(session_row(element, shown ? session_properties(*shown) : json::object(), host.session_id));
  }
  return rows;
}

core::Envelope sessions(const Host& host) {
  auto rows = read_sessions(host);
  // The error becomes a Partial answer, which keeps "unknown" apart from an ok answer with an
  // empty list.
  if (!rows)
    return core::envelope::avail(core::envelope::Status::Partial,
                                 fmt::format("Sessions unknown: {}", rows.error().message), json::array());
  return core::envelope::ok(std::move(rows).value());
}

core::Envelope login_history(const core::Host& host) {
  auto last = output_of(host, "last", {"-F", "-w", "-x", "-n", "200"});
  auto lastlog = output_of(host, "lastlog", {});
  // The views borrow from last and lastlog, which must stay alive until login_history_data has
  // copied the lines. A program that failed leaves its view unset, and the answer is still ok.
  std::optional<std::string_view> last_view, lastlog_view;
  if (last) last_view = *last;
  if (lastlog) lastlog_view = *lastlog;
  return core::envelope::ok(login_history_data(last_view, lastlog_view));
}

}  // namespace users

/*
 * Lists cron jobs and computes the crontab text with one line switched on or off. cron joins the
 * user's crontab, the system files and the names in the periodic folders into one reply. A user
 * row carries its index among the crontab's lines, and toggled_crontab takes that index, so both
 * must split the text through crontab_lines. toggled_crontab only returns the new text; installing
 * it is up to the caller.
 */
#include "modules/services/cron.hpp"

#include <chrono>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"

namespace services {
namespace fs = std::filesystem;
using core::json;

namespace {

std::string_view without_hashes(std::string_view s) {
  while (s.starts_with('#')) s.remove_prefix(1);
  return s;
}

constexpr std::string_view kNote =
    "User cron jobs can be enabled/disabled here. New jobs are created as systemd timers or in Automation, so "
    "commands are never typed into the scheduler from this UI.";

}  // namespace

std::string user_crontab(const core::Host& host) {
  auto r = host.run("crontab", {"-l"}, std::chrono::seconds(30));
  if (!r || r->code != 0) return "";
  return std::move(r->out);
}

std::vector<std::string_view> crontab_lines(std::string_view text) { return core::util::split_lines(text); }

json user_cron_rows(std::string_view crontab) {
  json rows = json::array();
  const auto lines = crontab_lines(crontab);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view lead = core::util::trim_start_view(lines[i]);
    if (core::util::trim_view(lead).empty() || lead.starts_with("##")) continue;
    const bool enabled = !lead.starts_with('#');
    // Takes the comment marks off so that a disabled job is judged like an active one: "# 0 5 * *
    // * cmd" becomes "0 5 * * * cmd".
    const std::string_view body = core::util::trim_view(without_hashes(lead));
    // Six words are five time fields and a command; the "@" form covers shorthands such as "@daily
    // cmd".
    const bool shape = core::util::split_words(body).size() >= 6 || body.starts_with('@');
    const bool is_job = shape && body.find('=') == std::string_view::npos;
    // A commented line is listed only if it looks like a job, so "# weekly backup" is dropped. An
    // active "MAILTO=root" stays, with is_job false.
    if (!is_job && !enabled) continue;
    // The index counts skipped lines as well. The entry is redacted and may differ from the file,
    // so a line has to be addressed by number and not by this text.
    rows.push_back(json{{"line_no", i}, {"entry", core::util::redact(body)}, {"enabled", enabled}, {"is_job", is_job}});
  }
  return rows;
}

json system_cron_rows(std::string_view file, std::string_view text) {
  json rows = json::array();
  for (auto line : core::util::split_lines(text)) {
    const std::string_view t = core::util::trim_view(line);
    if (t.empty() || t.starts_with('#')) continue;
    // NAME=value lines set the environment; a job's command may hold "=" too.
    if (t.find('=') != std::string_view::npos && !t.starts_with('@') && core::util::split_words(t).size() < 6)
      continue;
    // By the word count, "PATH=/usr/bin:/bin" has been dropped above, while "0 5 * * * root A=1
    // cmd" has eight words and is kept.
    rows.push_back(json{{"file", std::string(file)}, {"entry", core::util::redact(t)}});
  }
  return rows;
}

std::vector<std::string> cron_entry_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  // A folder that cannot be opened sets the error and skips the loop; an error midway ends it with
  // the names found so far.
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = core::util::repair_utf8(it->path().filename().native());
    if (name != ".placeholder") names.push_back(std::move(name));
  }
  return names;
}

core::Envelope cron(const core::Host& host) {
  json system = json::array();
  auto add_file = [&](const fs::path& path, const std::string& shown) {
    auto text = core::util::read_file(path);
    // Repaired because the JSON library throws when it writes out a string that is not valid
    // UTF-8. An unreadable file counts as empty and adds no rows.
    for (auto& row : system_cron_rows(shown, text ? core::util::repair_utf8(*text) : std::string()))
      system.push_back(std::move(row));
  };
  add_file(host.path("/etc/crontab"), "/etc/crontab");
  std::error_code ec;
  fs::directory_iterator it(host.path("/etc/cron.d"), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = core::util::repair_utf8(it->path().filename().native());
    // The file is opened by its real path; the repaired name, without the host's root, is only for
    // display.
    add_file(it->path(), "/etc/cron.d/" + name);
  }
  json periodic = json::array();
  for (const char* period : {"hourly", "daily", "weekly", "monthly"})
    periodic.push_back(
        json{{"period", period}, {"scripts", cron_entry_names(host.path(fmt::format("/etc/cron.{}", period)))}});
  return modules::ok(json{{"user", user_cron_rows(user_crontab(host))},
                          {"system", std::move(system)},
                          {"periodic", std::move(periodic)},
                          {"note", kNote}});
}

core::AppResult<std::string> toggled_crontab(std::string_view crontab, uint64_t line_no, bool enabled) {
  const auto lines = crontab_lines(crontab);
  // Indexes start at 0, so a crontab of three lines accepts 0 to 2, and an empty one accepts none.
  if (line_no >= lines.size()) return core::AppError::invalid("line");
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view l = lines[i];
    if (i != line_no) {
      out += l;
    } else {
      const std::string_view s = core::util::trim_start_view(l);
      // On a line that is already active this removes no more than leading blanks.
      if (enabled)
        out += core::util::trim_start_view(without_hashes(s));
      else if (s.empty() || !s.starts_with('#'))
        out += fmt::format("# {}", l);
      else
        out += l;
    }
    // The last line gets its line feed too, even if the input lacked one; cron expects a crontab
    // to end with a newline.
    out.push_back('\n');
  }
  return out;
}

}  // namespace services

/*
 * Builds the software history from apt's logs and snapd's list of changes. The current apt log and
 * its rotated copies are joined oldest first into one text, cut into records at blank lines and
 * returned newest first. The snap part is fetched separately, so when snapd cannot be reached the
 * apt records still go out, in a partial reply that carries the reason.
 */
#include "modules/software/history.hpp"

#include <sys/stat.h>

#include <chrono>
#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/http.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"
#include "modules/software/snaps.hpp"

namespace software {
namespace {

core::json null_or(const std::optional<std::string>& v) { return v ? core::json(*v) : core::json(nullptr); }

}  // namespace

// The name must start the line and be followed by ": ", so "Install" does not match a line
// starting "Installed: ". The first matching line wins.
std::optional<std::string> history_field(std::string_view record, std::string_view field) {
  for (auto line : core::util::split_lines(record)) {
    if (line.size() >= field.size() + 2 && line.substr(0, field.size()) == field &&
        line.substr(field.size(), 2) == ": ")
      return std::string(line.substr(field.size() + 2));
  }
  return std::nullopt;
}

// Splits at commas outside parentheses only, since versions and notes stand inside them: "a (1.0,
// automatic), b (2.0)" gives "a (1.0, automatic)" and "b (2.0)". An absent field gives an empty
// array, not null.
core::json split_package_list(const std::optional<std::string>& text) {
  core::json out = core::json::array();
  if (!text) return out;
  std::string cur;
  int depth = 0;
  for (char c : *text) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      out.push_back(core::util::trim(cur));
      cur.clear();
      continue;
    }
    cur.push_back(c);
  }
  auto last = core::util::trim(cur);
  if (!last.empty()) out.push_back(last);
  return out;
}

core::json history_records(std::string_view text) {
  core::json records = core::json::array();
  size_t pos = 0;
  // A text ending in a blank line leaves pos equal to the size; the last piece is then empty and
  // is dropped for lack of a Start-Date.
  while (pos <= text.size()) {
    size_t next = text.find("\n\n", pos);
    std::string_view rec = text.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
    if (auto start = history_field(rec, "Start-Date")) {
      auto cmd = history_field(rec, "Commandline");
      records.push_back({{"start", *start},
                         {"end", null_or(history_field(rec, "End-Date"))},
                         {"command", cmd ? core::json(core::util::redact(*cmd)) : core::json(nullptr)},
                         {"requested_by", null_or(history_field(rec, "Requested-By"))},
                         {"install", split_package_list(history_field(rec, "Install"))},
                         {"upgrade", split_package_list(history_field(rec, "Upgrade"))},
                         {"remove", split_package_list(history_field(rec, "Remove"))},
                         {"purge", split_package_list(history_field(rec, "Purge"))},
                         {"error", null_or(history_field(rec, "Error"))}});
    }
    if (next == std::string_view::npos) break;
    pos = next + 2;
  }
  // The text runs oldest to newest, so reversing puts the latest record first.
  core::json out = core::json::array();
  for (auto it = records.rbegin(); it != records.rend(); ++it) out.push_back(std::move(*it));
  return out;
}

std::string history_text(const core::Host& host) {
  std::string text = core::util::read_file(host.path("/var/log/apt/history.log")).value_or("");
  for (int n = 1; n <= 6; ++n) {
    auto file = host.path(fmt::format("/var/log/apt/history.log.{}.gz", n)).string();
    // Rotation leaves gaps: no program is started for a file that is not
    // there, nor for a FIFO in its place.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    auto out = host.run("zcat", {"--", file}, std::chrono::seconds(30));
    // Higher numbers are older, so each file goes in front of the text so far. The added newline,
    // after a file ending in one, makes the blank line that keeps its last record apart from the
    // next file's first. A file zcat fails on is skipped.
    if (out && out->code == 0) text = out->out + "\n" + text;
  }
  return text;
}

HistoryRead history_read(const core::Host& host) {
  core::json snap = nullptr;
  std::optional<std::string> why;
  if (auto body = core::util::unix_get_json(host, kSnapdSocket, "/v2/changes?select=all")) {
    // A reply that is no object or has no "result" leaves snap null without setting a reason.
    auto it = body->is_object() ? body->find("result") : body->end();
    if (it != body->end()) snap = *it;
  } else {
    why = fmt::format("Snap history: {}", snapd_unreachable(host, body.error()));
  }
  return {core::json{{"apt", history_records(history_text(host))}, {"snap", std::move(snap)}}, std::move(why)};
}

core::json history_data(const core::Host& host) { return std::move(*history_read(host).data); }

core::Envelope history(const core::Host& host) {
  auto read = history_read(host);
  if (read.snap_unread) return modules::avail(modules::Status::Partial, *read.snap_unread, std::move(*read.data));
  return modules::ok(std::move(*read.data));
}

}  // namespace software

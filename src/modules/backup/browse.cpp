/*
 * Lists the contents of one recovery point as rows of path, dir and size. browse finds the job,
 * passes the snapshot argument through check_snapshot, and only then builds a path or command from
 * it for the job's engine. tar output, restic or borg JSON lines and a walk of an rsync folder
 * each have their own row builder, and all three stop at kBrowseCap. restic and borg run through
 * bounded_listing, which ends the process early once it has enough lines or has run too long.
 */
#include "modules/backup/browse.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/json.hpp"
#include "core/util/json_members.hpp"
#include "core/util/numbers.hpp"
#include "core/util/text.hpp"
#include "core/util/walk.hpp"
#include "modules/backup/jobs.hpp"
#include "modules/backup/layout.hpp"
#include "modules/mod.hpp"

namespace backup {
namespace fs = std::filesystem;
using core::json;

namespace {

constexpr auto kListingLimit = std::chrono::seconds(60);

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool listed_in(const std::vector<std::string>& names, std::string_view s) {
  return std::find(names.begin(), names.end(), s) != names.end();
}

// A folder that cannot be opened gives an empty list, and an error midway ends the list there;
// check_snapshot then refuses the names that are absent.
std::vector<std::string> app_list_names(const Job& job) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(job_dir(job), ec), end;
  for (; !ec && it != end; it.increment(ec)) out.push_back(it->path().filename().string());
  return out;
}

// restic and borg listings run on the query path: they end at the cap or
// after a minute, whichever comes first.
core::AppResult<std::vector<std::string>> bounded_listing(const core::Host& host, const std::string& program,
                                                          const std::vector<std::string>& args, const Job& job,
                                                          size_t keep) {
  std::vector<std::string> lines;
  bool full = false;
  const auto deadline = std::chrono::steady_clock::now() + kListingLimit;
  bool late = false;
  auto r = host.run_streaming(
      program, args, engine_env(job),
      [&](std::string_view line) {
        if (lines.size() < keep) lines.emplace_back(line);
        else full = true;
      },
      [&] {
        late = std::chrono::steady_clock::now() >= deadline;
        return full || late;
      },
      true);
  if (!r) {
    // Stopping the run from the callback comes back as Cancelled. If full is set, the lines
    // gathered so far are the answer, even when the deadline has passed too; otherwise the stop is
    // reported as a timeout. Other errors go to the caller unchanged.
    if (r.error().code != core::ErrorCode::Cancelled) return std::move(r).error();
    if (!full) return core::AppError::make(core::ErrorCode::Timeout, fmt::format("{} listing timed out after 60 s", program));
    return lines;
  }
  // A finished run: its standard output alone, without what it said on standard error.
  lines.clear();
  for (auto line : core::util::split_lines(r->out)) {
    // The cap applies again because the lines are rebuilt from the whole output.
    if (lines.size() >= keep) break;
    lines.emplace_back(line);
  }
  return lines;
}

}  // namespace

core::AppResult<void> check_snapshot(const Job& job, std::string_view s) {
  auto bad = [] { return core::AppError::invalid("snapshot"); };
  // These refusals hold for every engine and come before any list is read. Without "/" and ".."
  // the name stays a single entry below the job's folder, and without a leading "-" a program
  // cannot take it for an option.
  if (s.empty() || s.size() > 255 || s.find('\0') != std::string_view::npos || s.find('/') != std::string_view::npos ||
      s.find("..") != std::string_view::npos || s.starts_with('-') || !core::util::is_valid_utf8(s))
    return bad();
  // Decided by kind before the engine is looked at, since software lists are matched against the
  // file names in the job's folder.
  if (job.kind == "app_list") return listed_in(app_list_names(job), s) ? core::AppResult<void>{} : bad();
  if (job.engine == "rsync") return listed_in(rsync_snapshots(job), s) ? core::AppResult<void>{} : bad();
  if (job.engine == "tar") return listed_in(tar_archives(job), s) ? core::AppResult<void>{} : bad();
  if (job.engine == "restic") {
    // "1a2b3c4d" passes with its 8 digits; "latest" is refused, and so are upper-case digits.
    const bool hex = s.size() >= 8 && s.size() <= 64 &&
                     std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    return hex ? core::AppResult<void>{} : bad();
  }
  if (job.engine == "borg") {
    while (s.starts_with("::")) s.remove_prefix(2);
    // The first character is tested again after the prefix is gone: "::-x" passes the leading "-"
    // test above but is refused here.
    return !s.empty() && ascii_alnum(s.front()) ? core::AppResult<void>{} : bad();
  }
  // An engine not named above gets the general checks alone, and browse returns no rows for it.
  return {};
}

json tar_listing_rows(std::string_view output) {
  json rows = json::array();
  for (auto line : core::util::split_lines(output)) {
    if (rows.size() >= kBrowseCap) break;
    auto f = core::util::split_words(line);
    json path = nullptr;
    // The words are mode, owner, size, date and time, then the name from index 5 on. A name with
    // spaces was split too and is joined again with single spaces, so "my file.txt" comes back
    // whole. Fewer than five words leave the path null.
    if (f.size() >= 5) {
      std::string p;
      for (size_t i = 5; i < f.size(); ++i) {
        if (i > 5) p.push_back(' ');
        p.append(f[i]);
      }
      path = std::move(p);
    }
    // Stays null when the third word is not a plain number, as for device nodes, where tar prints
    // major and minor numbers instead.
    json size = nullptr;
    if (f.size() >= 3)
      if (auto n = core::util::parse_u64(f[2])) size = *n;
    rows.push_back({{"path", std::move(path)}, {"dir", line.starts_with('d')}, {"size", std::move(size)}});
  }
  return rows;
}

json json_listing_rows(const std::vector<std::string>& lines, std::string_view dir_type) {
  json rows = json::array();
  for (const auto& line : lines) {
    if (rows.size() >= kBrowseCap) break;
    json v = core::json_io::parse_or_null(line);
    // A line that is not a JSON object is skipped and uses up none of the cap.
    if (!v.is_object()) continue;
    json type = core::util::member_or_null(v, "type");
    rows.push_back({{"path", core::util::member_or_null(v, "path")},
                    {"dir", type.is_string() && type.get<std::string>() == dir_type},
                    {"size", core::util::member_or_null(v, "size")}});
  }
  return rows;
}

json folder_rows(const std::string& root) {
  json rows = json::array();
  core::util::WalkOptions opt;
  // Mounts below the snapshot folder are walked as well.
  opt.same_filesystem = false;
  core::util::walk(root, opt, [&](const core::util::WalkEntry& e) {
    // An entry that cannot be read is left out and the walk goes on.
    if (e.is_error()) return core::util::WalkControl::Continue;
    std::string_view p = e.path;
    // Remains empty for the root itself. With root "/b/s1" the entry "/b/s1/etc" becomes "etc";
    // the test for "/" right after the root keeps "/b/s10" from matching.
    std::string rel;
    if (p.size() > root.size() && p.starts_with(root) && p[root.size()] == '/')
      rel = core::util::repair_utf8(p.substr(root.size() + 1));
    rows.push_back({{"path", rel},
                    {"dir", e.type == core::util::WalkType::Directory},
                    {"size", e.st ? json(e.st->size) : json(nullptr)}});
    return rows.size() >= kBrowseCap ? core::util::WalkControl::Stop : core::util::WalkControl::Continue;
  });
  return rows;
}

core::AppResult<core::Envelope> browse(const core::Host& host, const std::string& id, const std::string& snapshot) {
  auto found = find_job(id);
  if (!found) return std::move(found).error();
  const Job& job = *found;
  // Must stay ahead of the branches below, which put the snapshot into paths and arguments.
  if (auto ok = check_snapshot(job, snapshot); !ok) return std::move(ok).error();
  json files = json::array();
  if (job.engine == "tar") {
    if (snapshot.ends_with(".gpg"))
      return modules::avail(modules::Status::Partial,
                            "Encrypted archive: contents are listed after decryption during restore (gpg asks for "
                            "your key passphrase).",
                            json::array());
    auto r = host.run("tar", {"-tvf", (job_dir(job) / snapshot).string()}, std::chrono::seconds(30));
    if (!r) return std::move(r).error();
    // A damaged archive lists its first members and then fails.
    if (r->code != 0) return core::exec::classify_failure("tar", *r);
    files = tar_listing_rows(r->out);
  } else if (job.engine == "rsync") {
    files = folder_rows((job_dir(job) / snapshot).string());
  } else if (job.engine == "restic") {
    // One more line than the cap: restic's first line is the snapshot itself.
    auto lines = bounded_listing(host, "restic", {"ls", "--json", "--", snapshot}, job, kBrowseCap + 1);
    if (!lines) return std::move(lines).error();
    // Erasing from an empty vector is undefined, hence the test. Dropping the snapshot line leaves
    // at most kBrowseCap entries.
    if (!lines->empty()) lines->erase(lines->begin());
    files = json_listing_rows(*lines, "dir");
  } else if (job.engine == "borg") {
    // However many "::" the argument carries, one is put back: "::::a" and "a" both become "::a".
    // borg reads that form as an archive in the repository named by its environment.
    std::string_view name = snapshot;
    while (name.starts_with("::")) name.remove_prefix(2);
    auto lines = bounded_listing(host, "borg", {"list", "--json-lines", fmt::format("::{}", name)}, job, kBrowseCap);
    if (!lines) return std::move(lines).error();
    files = json_listing_rows(*lines, "d");
  }
  // Taken before files is moved into the result. 5000 rows give true, 4999 false.
  const bool truncated = files.size() >= kBrowseCap;
  return modules::ok(json{{"files", std::move(files)}, {"truncated", truncated}});
}

}  // namespace backup

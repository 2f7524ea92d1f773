/*
 * Builds two replies: what has been updated, and one package's changelogs. history takes the
 * software history and the tail of the unattended-upgrades log and has history_of shape them into
 * one object. changelog gathers a local text, perhaps an online one, and the pending records,
 * which changelog_of joins. The two shaping functions work on plain values and run nothing, so
 * commands and file reads stay outside them. A log or changelog that can't be read becomes an
 * empty or null field of a reply that is still ok.
 */
#include "modules/updates/history.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/store/prefs.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "modules/mod.hpp"
#include "modules/network/probe.hpp"
#include "modules/software/history.hpp"
#include "modules/software/snaps.hpp"

namespace updates {
namespace fs = std::filesystem;
namespace {

constexpr size_t kLogLines = 200;
constexpr size_t kLocalLines = 120;
constexpr size_t kOnlineLines = 200;
// zcat is stopped past this much output: 120 changelog lines are a few KiB.
constexpr size_t kLocalCap = 256 * 1024;

}  // namespace

core::json last_lines_reversed(std::string_view text, size_t n) {
  auto lines = core::util::split_lines(text);
  core::json out = core::json::array();
  // i runs from the size down to 1 and indexes i - 1, so the unsigned counter can't wrap on an
  // empty list. For "a\nb\nc" and n = 2 the result is ["c", "b"]. Bytes are repaired because
  // nlohmann's dump throws on invalid UTF-8 by default.
  for (size_t i = lines.size(); i > 0 && out.size() < n; --i) out.push_back(core::util::repair_utf8(lines[i - 1]));
  return out;
}

core::json file_tail_reversed(const fs::path& path, size_t n) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the S_ISREG test below then
  // turns it away.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return core::json::array();
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return core::json::array();
  }
  // Read back from the end in growing steps until n + 1 line breaks are in
  // hand (the last may end the final line) or the file is read whole.
  const off_t size = st.st_size;
  // The window grows 64 KiB, 256 KiB, 1 MiB and so on, and each pass reads it whole again. The
  // size is the one fstat gave, so lines appended meanwhile are not seen.
  off_t want = 64 * 1024;
  std::string buf;
  for (;;) {
    const off_t start = size > want ? size - want : 0;
    buf.assign(static_cast<size_t>(size - start), '\0');
    size_t got = 0;
    while (got < buf.size()) {
      ssize_t r = ::pread(fd, buf.data() + got, buf.size() - got, start + static_cast<off_t>(got));
      if (r < 0 && errno == EINTR) continue;
      // 0 here means the file shrank after fstat; the resize below then drops the unfilled zero
      // bytes.
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    buf.resize(got);
    size_t breaks = 0;
    for (char c : buf) breaks += c == '\n';
    // With n = 200 this stops at 202 breaks: one goes with the cut first line and one may end the
    // last line, which still leaves 200 whole lines.
    if (start == 0 || breaks > n + 1) {
      ::close(fd);
      std::string_view view = buf;
      // A cut first line is not a line of the file.
      if (start > 0) view.remove_prefix(view.find('\n') + 1);
      return last_lines_reversed(view, n);
    }
    want *= 4;
  }
}

std::string first_lines(std::string_view text, size_t n) {
  std::string out;
  size_t count = 0;
  for (auto line : core::util::split_lines(text)) {
    // The test comes before the append, so n = 0 gives an empty text. The separator goes in front
    // of every line but the first, so the result never ends in an added line break.
    if (count++ == n) break;
    if (count > 1) out += '\n';
    out += line;
  }
  return out;
}

core::json history_of(const core::json& software_history, core::json unattended_log, uint64_t limit) {
  core::json transactions = core::json::array();
  core::json failed = core::json::array();
  core::json snap = nullptr;
  if (software_history.is_object()) {
    if (auto apt = software_history.find("apt"); apt != software_history.end() && apt->is_array())
      for (const auto& t : *apt) {
        // The limit also bounds "failed", which holds copies of kept transactions only: an error
        // beyond the limit shows in neither list.
        if (transactions.size() >= limit) break;
        transactions.push_back(t);
        if (t.is_object())
          if (auto e = t.find("error"); e != t.end() && !e->is_null()) failed.push_back(t);
      }
    if (auto s = software_history.find("snap"); s != software_history.end()) snap = *s;
  }
  return {{"transactions", std::move(transactions)},
          {"failed", std::move(failed)},
          {"unattended_log", std::move(unattended_log)},
          {"snap", std::move(snap)}};
}

core::Envelope history(const core::Host& host, uint64_t limit) {
  core::json data = software::history_data(host);
  return modules::ok(history_of(
      data, file_tail_reversed(host.path("/var/log/unattended-upgrades/unattended-upgrades.log"), kLogLines), limit));
}

core::json changelog_of(const std::string& package, std::string local, std::optional<std::string> online,
                        const std::vector<UpgradablePackage>& records) {
  // Both stay null when the package has no pending update; otherwise the first record of that name
  // decides.
  core::json from = nullptr, to = nullptr;
  for (const auto& r : records)
    if (r.name == package) {
      from = r.from;
      to = r.to;
      break;
    }
  // Presence decides the note, not content: an online text that is there but empty still leaves
  // the note blank.
  const bool have_online = online.has_value();
  return {{"package", package},
          {"from", std::move(from)},
          {"to", std::move(to)},
          {"local_changelog", std::move(local)},
          {"online_changelog", online ? core::json(std::move(*online)) : core::json(nullptr)},
          {"note", have_online ? ""
                               : "Online changelog unavailable (offline or not published); showing the installed "
                                 "version's changelog."}};
}

std::string local_changelog(const std::string& package, const core::Host& host) {
  // The name becomes a path component unchecked here, so callers must validate it first, as
  // changelog does.
  const fs::path path = host.path("/usr/share/doc") / package / "changelog.Debian.gz";
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return {};
  auto r = host.run_capped("zcat", {path.string()}, std::chrono::seconds(30), kLocalCap);
  // A cut output carries the kill's code; a damaged file is no changelog.
  if (!r || (!r->stdout_cut && r->code != 0)) return {};
  // Without any line break in a cut output, rfind gives npos, npos + 1 wraps to 0, and the result
  // is empty.
  std::string_view out = r->out;
  // Output cut at the cap ends in a partial line.
  if (r->stdout_cut) out = out.substr(0, out.rfind('\n') + 1);
  return first_lines(out, kLocalLines);
}

core::Envelope changelog(const core::Host& host, const std::string& package) {
  if (!core::util::validate_package(package))
    return modules::avail(modules::Status::Unsupported, "Invalid package", nullptr);
  std::string local = local_changelog(package, host);
  // Local-only: no download, and the note says why rather than "offline".
  if (core::store::load_prefs().local_only) {
    core::json data = changelog_of(package, std::move(local), std::nullopt, upgradable_packages(host, KeptBack::skip));
    data["note"] = std::string(network::kLocalOnlyReason);
    return modules::ok(std::move(data));
  }
  std::optional<std::string> online;
  // "--" ends the options, so the name can only be read as an operand. A failed run or non-zero
  // exit leaves online unset, which picks the "unavailable" note.
  auto r = host.run("apt-get", {"changelog", "--", package}, std::chrono::seconds(20));
  if (r && r->code == 0) online = first_lines(r->out, kOnlineLines);
  return modules::ok(
      changelog_of(package, std::move(local), std::move(online), upgradable_packages(host, KeptBack::skip)));
}

}  // namespace updates

/*
 * Turns dpkg's listings into rows for the installed packages, and holds small filters over status
 * lines and JSON entries. apt_installed() reads three sources at once, puts the install times and
 * manual marks into an AptContext and passes it with the listing to apt_rows(), which picks lines
 * by status and has apt_row() build each row. The row builders only read the context, so it must
 * be complete before they start.
 */
#include "modules/software/apt.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/tool_failure.hpp"
#include "core/util/numbers.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"
#include "modules/software/packages.hpp"

namespace software {
namespace {

constexpr auto kToolTimeout = std::chrono::seconds(30);

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Keeps the order of `items` and stops at the limit, so the first matches win; a limit of 0 gives
// an empty array. `keep` is a plain function pointer, so a lambda passed here cannot capture.
core::json filtered(const core::json& items, size_t limit, bool (*keep)(const core::json&)) {
  core::json out = core::json::array();
  if (!items.is_array()) return out;
  for (const auto& item : items) {
    if (out.size() >= limit) break;
    if (keep(item)) out.push_back(item);
  }
  return out;
}

}  // namespace

InstallTimes install_times(const std::filesystem::path& info_dir) {
  InstallTimes out;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(info_dir.c_str()));
  if (!dir) return out;
  // The descriptor belongs to the open folder and is closed with it, so it must not be closed
  // separately.
  const int fd = ::dirfd(dir.get());
  while (const dirent* e = ::readdir(dir.get())) {
    std::string_view file = e->d_name;
    if (file.size() < 5 || !file.ends_with(".list")) continue;
    std::string name = core::util::repair_utf8(file.substr(0, file.size() - 5));
    // "libc6:amd64.list" has lost its last 5 characters by now, and the cut at the colon leaves
    // "libc6", the form apt_row() looks up.
    if (size_t colon = name.find(':'); colon != std::string::npos) name.resize(colon);
    struct stat st {};
    // A file that cannot be examined is recorded with time 0, so its row shows 0; null is left for
    // packages with no ".list" file. A symbolic link gives its own time, not its target's.
    int64_t mtime = ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? st.st_mtim.tv_sec : 0;
    out.insert_or_assign(std::move(name), mtime);
  }
  return out;
}

std::optional<core::json> apt_row(const AptContext& ctx, std::string_view line) {
  auto f = core::util::split_fields(line);
  // Guards the indexes up to f[7] below. Fields beyond the eighth are ignored.
  if (f.size() < 8) return std::nullopt;
  const std::string name(f[1]);
  auto when = ctx.installed.find(name);
  // apt-mark names a foreign-architecture package "name:arch".
  bool manual = ctx.manual.contains(name) || ctx.manual.contains(name + ":" + std::string(f[3]));
  return core::json{{"name", name},
                    {"version", f[2]},
                    {"arch", f[3]},
                    {"size", kib_bytes(f[4])},
                    {"section", f[5]},
                    {"maintainer", f[6]},
                    {"summary", f[7]},
                    {"installed", when == ctx.installed.end() ? core::json(nullptr) : core::json(when->second)},
                    {"manual", manual},
                    {"source", "apt"}};
}

core::json apt_rows(const AptContext& ctx, std::string_view listing) {
  core::json rows = core::json::array();
  for (std::string_view line : core::util::split_lines(listing)) {
    // The status has to be checked here, as apt_row() does not look at it and would also make rows
    // of removed packages.
    if (!is_installed_status(line)) continue;
    if (auto row = apt_row(ctx, line)) rows.push_back(std::move(*row));
  }
  return rows;
}

core::Envelope apt_installed(const core::Host& host) {
  // Three independent reads: the answer waits for the slowest, not the sum
  // (run here when no thread can be had).
  auto manual = std::async(std::launch::async | std::launch::deferred, [&host] { return manual_packages(host); });
  auto times = std::async(std::launch::async | std::launch::deferred,
                          [&host] { return install_times(host.path("/var/lib/dpkg/info")); });
  auto listing = host.run("dpkg-query", {"-W", std::string(kAptListFormat)}, kToolTimeout);
  // Waits for both other reads, or runs them now if they were deferred, before the listing's
  // result is examined.
  AptContext ctx{times.get(), manual.get()};
  if (!listing) return modules::avail(modules::Status::Unsupported, listing.error().message, nullptr);
  // A failed listing is not "nothing installed".
  if (listing->code != 0) return core::envelope::tool_failure(core::exec::classify_failure("dpkg-query", *listing), nullptr);
  return modules::ok(apt_rows(ctx, listing->out));
}

std::optional<std::string> removed_package_name(std::string_view line) {
  // The status is the first word, so "rc  foo:amd64" gives "foo:amd64".
  auto words = core::util::split_words(line);
  if (words.size() < 2) return std::nullopt;
  return std::string(words[1]);
}

bool is_abnormal_state(std::string_view line) {
  // A line too short to hold the two status letters counts as abnormal rather than being passed
  // over.
  if (line.size() < 2) return true;
  return !is_installed_status(line) && !line.starts_with("rc") && !line.starts_with("un");
}

core::json failed_history_entries(const core::json& entries, size_t limit) {
  return filtered(entries, limit, [](const core::json& e) {
    if (!e.is_object()) return false;
    auto it = e.find("error");
    // Any value but null counts as an error, even an empty text.
    return it != e.end() && !it->is_null();
  });
}

core::json failed_snap_changes(const core::json& changes, size_t limit) {
  return filtered(changes, limit, [](const core::json& c) {
    if (!c.is_object()) return false;
    auto it = c.find("status");
    // The type is tested first because get_ref throws on a value that is not text. The match is
    // exact, letter case included.
    return it != c.end() && it->is_string() && it->get_ref<const std::string&>() == "Error";
  });
}

}  // namespace software

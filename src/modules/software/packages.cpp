/*
 * Answers questions about installed Debian packages from dpkg and APT output, and from dpkg's own
 * database files. The name sets come from running the tools and picking lines apart, with
 * is_installed_status as the shared test. dpkg_file_list instead reads the database itself: it
 * checks the journal folder, finds the package through status_entries, loads its list and compares
 * it with the diversions. It returns nothing at each doubtful step, leaving the caller to run the
 * tool. Two small converters handle maintainer and size values.
 */
#include "modules/software/packages.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <unordered_set>

#include "core/exec.hpp"
#include "modules/software/apt_reads.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/numbers.hpp"
#include "core/util/text.hpp"

namespace software {

// Only the first two letters are compared, so a whole listing line may be passed. "ii  vim"
// passes; "rc  vim", removed with its configuration left, does not.
bool is_installed_status(std::string_view abbrev) {
  return abbrev.starts_with("ii") || abbrev.starts_with("hi");
}

std::unordered_set<std::string> installed_names_from(std::string_view listing) {
  std::unordered_set<std::string> out;
  for (std::string_view line : core::util::split_lines(listing)) {
    if (line.size() < 2 || !is_installed_status(line)) continue;
    auto words = core::util::split_words(line);
    // Splitting into words absorbs the padding after the status, so the second word is the package
    // name. A line without one is skipped.
    if (words.size() >= 2) out.emplace(words[1]);
  }
  return out;
}

std::unordered_set<std::string> installed_package_names(const core::Host& host) {
  auto r = host.run("dpkg-query", {"-W", "-f=${db:Status-Abbrev} ${Package}\n"}, std::chrono::seconds(30));
  if (!r || r->code != 0) return {};
  return installed_names_from(r->out);
}

std::unordered_set<std::string> manual_packages(const core::Host& host) {
  // Seconds of apt's reading where it keeps no package cache: asked once per package state.
  auto r = apt_read(host, "apt-mark", {"showmanual"}, std::chrono::seconds(30));
  if (!r || r->code != 0) return {};
  std::unordered_set<std::string> out;
  for (std::string_view line : core::util::split_lines(r->out)) out.emplace(line);
  return out;
}

namespace {

// Whether a folder holds anything but "." and ".."; true when it cannot be
// read (the tool then decides), false when it is not there.
bool folder_has_entries(const std::filesystem::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  // A missing folder has no entries. Any other failure to open it counts as having some, which
  // makes dpkg_file_list give up.
  if (!d) return errno != ENOENT;
  bool any = false;
  while (dirent* e = ::readdir(d))
    if (std::string_view n = e->d_name; n != "." && n != "..") {
      any = true;
      break;
    }
  ::closedir(d);
  return any;
}

// The views point into the status text, which must outlive the entries.
struct StatusEntry {
  std::string_view state, arch;
  bool multi_arch_same = false;
};

// The entries of `name` in a status file's text.
std::vector<StatusEntry> status_entries(std::string_view status, std::string_view name) {
  std::vector<StatusEntry> out;
  StatusEntry entry;
  // Set while the current stanza's Package field equals the wanted name. Other fields are
  // collected regardless, so they may come before or after Package.
  bool ours = false;
  // Keeps a matching stanza, then resets everything so that no field carries over into the next
  // one.
  auto end_entry = [&] {
    if (ours) out.push_back(entry);
    ours = false;
    entry = StatusEntry{};
  };
  // The colon must follow the key directly: "Package: vim" gives vim, but "Package-Type: deb" is
  // no match for Package because index 7 holds a dash.
  auto value = [](std::string_view line, std::string_view key) -> std::optional<std::string_view> {
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') return std::nullopt;
    return core::util::trim_view(line.substr(key.size() + 1));
  };
  for (std::string_view line : core::util::split_lines(status)) {
    if (line.empty()) {
      end_entry();
      continue;
    }
    if (auto v = value(line, "Package")) ours = *v == name;
    else if (auto st = value(line, "Status")) {
      const auto words = core::util::split_words(*st);
      // "install ok installed" gives installed. Any other number of words leaves the state empty,
      // which dpkg_file_list treats as unusable.
      entry.state = words.size() == 3 ? words[2] : std::string_view();
    } else if (auto a = value(line, "Architecture")) entry.arch = *a;
    else if (auto m = value(line, "Multi-Arch")) entry.multi_arch_same = *m == "same";
  }
  // Closes a last stanza that has no blank line after it. If there was one, ours is already false
  // and nothing is added twice.
  end_entry();
  return out;
}

}  // namespace

std::optional<std::string> dpkg_file_list(const core::Host& host, std::string_view name,
                                          const std::filesystem::path& admin) {
  // A slash would lead the list path built below out of the info folder.
  if (name.empty() || name.find(':') != std::string_view::npos || name.find('/') != std::string_view::npos ||
      host.env("DPKG_ADMINDIR"))
    return std::nullopt;
  // dpkg reads what an interrupted run left in its journal over the status file.
  if (folder_has_entries(admin / "updates")) return std::nullopt;
  const auto status = core::util::read_regular_file(admin / "status", 1u << 30);
  if (!status) return std::nullopt;
  const auto entries = status_entries(*status, name);
  // Several entries mean the name is installed or known for more than one architecture, and the
  // bare name does not say which list is meant.
  if (entries.size() != 1) return std::nullopt;
  const StatusEntry& e = entries.front();
  if (e.state.empty() || e.state == "not-installed") return std::nullopt;
  if (e.multi_arch_same && e.arch.empty()) return std::nullopt;
  // Only a "Multi-Arch: same" package carries its architecture in the file name: libc6 for amd64
  // reads libc6:amd64.list, others read name.list.
  const std::string file =
      std::string(name) + (e.multi_arch_same ? ":" + std::string(e.arch) : std::string()) + ".list";
  auto list = core::util::read_regular_file(admin / "info" / file, 1u << 30);
  // The final newline is required because the loop below relies on finding one after each path.
  if (!list || list->empty() || list->back() != '\n') return std::nullopt;
  // Paths the tool prints as they are written: absolute, no trailing or
  // doubled slash, no carriage return.
  std::vector<std::string_view> paths;
  for (size_t at = 0; at < list->size();) {
    const size_t end = list->find('\n', at);
    std::string_view path(list->data() + at, end - at);
    at = end + 1;
    // One odd path rejects the whole list, not just that line. The entry "/." passes, being two
    // bytes long and not ending in a slash.
    if (path.size() < 2 || path.front() != '/' || path.back() == '/' || path.find("//") != std::string_view::npos ||
        path.find('\r') != std::string_view::npos || path.find('\0') != std::string_view::npos)
      return std::nullopt;
    paths.push_back(path);
  }
  struct stat st;
  const auto diversions = core::util::read_regular_file(admin / "diversions", 1u << 30);
  if (!diversions) {
    // Having no diversions file is normal and means no diversions. If it exists but could not be
    // read, or stat fails for another reason, the answer is given up. errno is meaningful here
    // because it is read only after stat has failed.
    if (::stat((admin / "diversions").c_str(), &st) == 0 || errno != ENOENT) return std::nullopt;
  } else if (!diversions->empty()) {
    // Lines in threes: the path diverted, where it went, by which package.
    std::unordered_set<std::string_view> named;
    const auto lines = core::util::split_lines(*diversions);
    // Both the original and the new location are collected, and the third line, the package, is
    // skipped. For /bin/sh, /bin/sh.distrib, dash, a list naming either path is refused.
    for (size_t i = 0; i + 1 < lines.size(); i += 3) {
      named.insert(lines[i]);
      named.insert(lines[i + 1]);
    }
    for (auto path : paths)
      if (named.contains(path)) return std::nullopt;
  }
  // The text goes back unchanged; the split paths served only for checking.
  return list;
}

std::string maintainer_name(std::string_view value) {
  // Without a "<" the whole value is used. Trimming comes first so that the quotes are at the ends
  // when they are stripped.
  std::string_view name = core::util::trim_view(value.substr(0, value.find('<')));
  while (name.starts_with('"')) name.remove_prefix(1);
  while (name.ends_with('"')) name.remove_suffix(1);
  return std::string(name);
}

uint64_t kib_bytes(std::string_view kib) {
  auto n = core::util::parse_u64(kib);
  // The limit is tested before multiplying, so the product cannot wrap: 2048 gives 2097152, and
  // the largest accepted input is 18014398509481983.
  return !n || *n > UINT64_MAX / 1024 ? 0 : *n * 1024;
}

}  // namespace software

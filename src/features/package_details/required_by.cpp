/*
 * Answers which installed packages need a given one, from a kept listing of one apt-cache run over
 * the whole installed set where it can. The host overload fills a RdependsSource with callbacks
 * bound to the host; the other overload compares the kept file's state with the current one and
 * cuts the name's part out. A stale or missing listing leads to a new full run, stored for the
 * next ask, and a run over the one name is the fallback throughout.
 */
#include "features/package_details/required_by.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "core/exec.hpp"
#include "core/store.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/text.hpp"
#include "modules/software/apt_sim.hpp"

namespace package_details {
namespace fs = std::filesystem;
namespace {

constexpr auto kTimeout = std::chrono::seconds(30);
constexpr size_t kMaxListing = 64u << 20;
// Past this many names the one command line could outgrow what exec takes.
constexpr size_t kMaxNames = 30000;
constexpr std::string_view kSecondLine = "Reverse Depends:";

// Inode, size and modification time stand in for the content, so nothing is read. A path that stat
// fails on gives "0", so its appearing later changes the state as well.
std::string identity(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return "0";
  return fmt::format("{:x}.{}.{}.{}", static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec));
}

// The line at `at` and where the one after it starts.
std::pair<std::string_view, size_t> line_at(std::string_view text, size_t at) {
  // The line feed is left out of the line. For "a\nb", position 0 gives "a" and 2, and position 2
  // gives "b" and 3, the text's size, which ends the callers' loops.
  size_t end = text.find('\n', at);
  if (end == std::string_view::npos) return {text.substr(at), text.size()};
  return {text.substr(at, end - at), end + 1};
}

}  // namespace

std::optional<std::string> rdepends_section(std::string_view listing, std::string_view name) {
  std::optional<std::string> found;
  if (name.empty()) return found;
  for (size_t at = 0; at < listing.size();) {
    auto [line, next] = line_at(listing, at);
    at = next;
    if (line != name || at >= listing.size() || line_at(listing, at).first != kSecondLine) continue;
    if (found) return std::nullopt;
    at = line_at(listing, at).second;
    found = fmt::format("{}\n{}\n", name, kSecondLine);
    while (at < listing.size()) {
      auto [entry, after] = line_at(listing, at);
      // The position stays on this unindented line, so the outer loop can still test it as the
      // next header.
      if (!entry.starts_with(' ')) break;
      found->append(entry).push_back('\n');
      at = after;
    }
  }
  return found;
}

std::string installed_rdepends(std::string_view name, const RdependsSource& source) {
  auto alone = [&] { return source.run({std::string(name)}).value_or(std::string()); };
  if (source.file.empty()) return alone();
  const std::string state = source.state();
  if (auto kept = core::util::read_own_file(source.file, kMaxListing); kept.state == core::util::OwnRead::State::Text) {
    std::string_view text = kept.text;
    // The file holds the state, a line feed and the listing. Requiring the line feed keeps state
    // "x.1" from matching a file kept under "x.12".
    if (text.size() > state.size() && text.starts_with(state) && text[state.size()] == '\n') {
      if (auto part = rdepends_section(text.substr(state.size() + 1), name)) return *part;
      // Not an installed package, or one apt leaves out.
      return alone();
    }
  }
  const auto installed = source.installed();
  // A name outside the installed set would have no part in the full listing, so the long run would
  // not answer it.
  if (!installed.contains(std::string(name)) || installed.size() > kMaxNames) return alone();
  std::vector<std::string> names(installed.begin(), installed.end());
  std::sort(names.begin(), names.end());
  auto listing = source.run(names);
  // A failed full run stores nothing and leaves the kept file as it was.
  if (!listing) return alone();
  // Kept under the state read before the run: a change meanwhile makes the
  // next ask run again rather than believe a listing of the old state.
  (void)core::store::replace_file(source.file, state + "\n" + *listing, 0600);
  if (auto part = rdepends_section(*listing, name)) return *part;
  return alone();
}

std::unordered_set<std::string> present_package_names(std::string_view status) {
  std::unordered_set<std::string> out;
  std::string_view name, state;
  // Runs at each blank line and once more after the loop, since the last entry may have no blank
  // line behind it. An entry lacking a name or a state is dropped.
  auto end_entry = [&] {
    if (!name.empty() && !state.empty() && state != "not-installed" && state != "config-files") out.emplace(name);
    name = state = {};
  };
  auto value = [](std::string_view line, std::string_view key) -> std::optional<std::string_view> {
    // The colon must follow the key directly, so "Package" does not match a line starting
    // "Package-Type:".
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') return std::nullopt;
    return core::util::trim_view(line.substr(key.size() + 1));
  };
  for (std::string_view line : core::util::split_lines(status)) {
    if (core::util::trim_view(line).empty()) {
      end_entry();
      continue;
    }
    if (auto v = value(line, "Package")) {
      name = *v;
    } else if (auto st = value(line, "Status")) {
      const auto words = core::util::split_words(*st);
      // "install ok installed" gives "installed"; any other number of words leaves the state empty
      // and the package out.
      state = words.size() == 3 ? words[2] : std::string_view();
    }
  }
  end_entry();
  return out;
}

std::string rdepends_state(const core::Host& host) {
  return fmt::format("{}:{}:{}-{}-{}-{}", host.root.string(), host.tool_lookup("apt-cache").value_or(""),
                     actions::plan::apt_fingerprint(host), identity(host.path("/var/lib/dpkg/arch")),
                     identity(host.path("/etc/apt/apt.conf")), identity(host.path("/etc/apt/apt.conf.d")));
}

std::string installed_rdepends(const core::Host& host, std::string_view name,
                               const std::vector<std::string>& apt_options) {
  // The callbacks hold references to this call's arguments, so the source must not outlive the
  // call.
  RdependsSource source;
  source.file = core::util::data_subdir("cache") / "apt-rdepends.txt";
  source.state = [&host] { return rdepends_state(host); };
  // Any names will do (apt's part for each is what it prints for that name
  // alone): the file is read rather than dpkg-query run, whose cost the
  // first ask would wait for before apt's.
  source.installed = [&] {
    auto status = core::util::read_regular_file(host.path("/var/lib/dpkg/status"), 1u << 30);
    return status ? present_package_names(*status) : std::unordered_set<std::string>();
  };
  source.run = [&](const std::vector<std::string>& names) -> std::optional<std::string> {
    std::vector<std::string> args = apt_options;
    args.insert(args.end(), {"rdepends", "--installed", "--no-recommends", "--no-suggests", "--"});
    args.insert(args.end(), names.begin(), names.end());
    auto out = host.run("apt-cache", args, kTimeout);
    // A non-zero exit counts as no answer, so output cut short by an error is not kept as a
    // listing.
    if (!out || out->code != 0) return std::nullopt;
    return std::move(out->out);
  };
  return installed_rdepends(name, source);
}

}  // namespace package_details

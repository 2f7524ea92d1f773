/*
 * Turns the text printed by apt-get simulations into records of pending upgrades. The full upgrade
 * ("dist-upgrade") is simulated first and its "Inst " lines become the records. The plain
 * "upgrade" is simulated only when kept-back marks are wanted and the first output does not
 * already settle them. The parsing functions work on text alone, while the overloads taking a host
 * supply real simulations through a callback. lists_refreshed_at stands apart and looks only at
 * file times.
 */
#include "modules/updates/upgradable.hpp"

#include <system_error>

#include "core/exec.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"
#include "modules/software/apt_sim.hpp"

namespace updates {
namespace fs = std::filesystem;

namespace {
// The first run of non-white-space characters.
std::string_view first_word(std::string_view s) {
  auto words = core::util::split_words(s);
  return words.empty() ? std::string_view() : words.front();
}

// "NAME [installed version] (...)": a package not installed yet has no
// bracket before its parentheses.
bool replaces_a_version(std::string_view rest) {
  // Steps over the name to the start of the next word; each search is guarded because the one
  // before may have found nothing. "bash [5.1] (5.2 ...)" stops at '[' and gives true, "foo (1.0
  // ...)" stops at '(' and gives false.
  size_t i = rest.find_first_not_of(' ');
  if (i != std::string_view::npos) i = rest.find(' ', i);
  if (i != std::string_view::npos) i = rest.find_first_not_of(' ', i);
  return i != std::string_view::npos && rest[i] == '[';
}
}  // namespace

std::optional<UpgradablePackage> parse_inst_line(std::string_view line) {
  if (line.size() < 5 || !line.starts_with("Inst ")) return std::nullopt;
  std::string_view rest = line.substr(5);
  UpgradablePackage p;
  // The fields are copied into strings, so a record may outlive the simulation text.
  p.name = std::string(first_word(rest));
  if (p.name.empty()) return std::nullopt;
  size_t open = rest.find(" [");
  if (open == std::string_view::npos) return std::nullopt;
  size_t close = rest.find(']', open + 2);
  if (close == std::string_view::npos) return std::nullopt;
  // Both offsets of 2 skip the blank and the bracket: " [5.1]" gives "5.1".
  p.from = std::string(rest.substr(open + 2, close - open - 2));
  std::string_view cand;
  if (size_t paren = rest.find(" ("); paren != std::string_view::npos) {
    // For "bash [5.1] (5.2 Ubuntu:24.04/noble-security [amd64])" this leaves "5.2
    // Ubuntu:24.04/noble-security [amd64]" once the closing parenthesis is trimmed. A line without
    // parentheses still gives a record, with `to` and `origin` empty.
    cand = rest.substr(paren + 2);
    while (!cand.empty() && cand.back() == ')') cand.remove_suffix(1);
  }
  p.to = std::string(first_word(cand));
  if (size_t blank = cand.find(' '); blank != std::string_view::npos) {
    std::string_view origin = cand.substr(blank + 1);
    // The origin stops before the architecture bracket, here "Ubuntu:24.04/noble-security";
    // without a bracket it runs to the end.
    p.origin = std::string(origin.substr(0, origin.find(" [")));
  }
  // Judged by the archive text alone, so an empty origin is not a security update.
  p.security = p.origin.find("-security") != std::string::npos;
  return p;
}

void mark_kept_back(std::vector<UpgradablePackage>& records, const std::set<std::string>& upgrade_names) {
  // Sets the flag both ways, overwriting any earlier mark. An empty name set marks every record,
  // so callers must not pass one that merely stands for a failed simulation.
  for (auto& r : records) r.kept_back = !upgrade_names.contains(r.name);
}

std::vector<std::string> record_names(const std::vector<UpgradablePackage>& records) {
  std::vector<std::string> out;
  out.reserve(records.size());
  for (const auto& r : records) out.push_back(r.name);
  return out;
}

bool is_kernel_package(std::string_view name) {
  if (!name.starts_with("linux-")) return false;
  // The 6 is the length of "linux-"; the tests below see "image-6.8.0-31-generic" or
  // "generic-hwe-24.04".
  const std::string_view rest = name.substr(6);
  for (std::string_view part : {"image-", "modules-", "headers-", "signed-"})
    if (rest.starts_with(part)) return true;
  // Ubuntu's flavour meta packages: "linux-generic", "linux-generic-hwe-24.04".
  for (std::string_view flavour : {"generic", "virtual", "lowlatency"})
    if (rest == flavour || (rest.starts_with(flavour) && rest.substr(flavour.size()).starts_with("-hwe-"))) return true;
  // A digit must follow "oem-", as in "linux-oem-24.04"; the size test keeps index 4 in range.
  return rest.starts_with("oem-") && rest.size() > 4 && rest[4] >= '0' && rest[4] <= '9';
}

std::vector<UpgradablePackage> upgradable_from(std::string_view dist_upgrade, std::string_view upgrade, bool mark) {
  std::vector<UpgradablePackage> records;
  for (auto line : core::util::split_lines(dist_upgrade))
    if (auto r = parse_inst_line(line)) records.push_back(std::move(*r));
  // Without marking, the plain upgrade's text is never read and kept_back keeps its default of
  // false.
  if (!mark) return records;
  std::set<std::string> names;
  for (auto line : core::util::split_lines(upgrade))
    if (auto r = parse_inst_line(line)) names.insert(r->name);
  mark_kept_back(records, names);
  return records;
}

bool plain_upgrade_same(std::string_view dist_upgrade) {
  bool summary = false;
  for (std::string_view line : core::util::split_lines(dist_upgrade)) {
    // A removal or purge is something the plain upgrade would not do, so the two outputs must
    // differ.
    if (line.starts_with("Remv ") || line.starts_with("Purg ")) return false;
    if (line.starts_with("Inst ")) {
      if (!replaces_a_version(line.substr(5))) return false;
      continue;
    }
    // "128 upgraded, 0 newly installed, 0 to remove and 0 not upgraded."
    auto words = core::util::split_words(line);
    // Splitting the sample line gives 12 words, with the counts for new, removed and left-behind
    // packages at positions 2, 5 and 9. The last word is matched by its beginning because a full
    // stop follows it.
    if (words.size() == 12 && words[1] == "upgraded," && words[3] == "newly" && words[10] == "not" &&
        words[11].starts_with("upgraded")) {
      if (words[2] != "0" || words[5] != "0" || words[9] != "0") return false;
      summary = true;
    }
  }
  // Output without its summary line says too little.
  return summary;
}

std::vector<UpgradablePackage> upgradable_packages(const Simulate& simulate, KeptBack kept) {
  // Turns an exception into "no output", so a throwing callback is handled just like a simulation
  // that could not run.
  auto guarded = [&simulate](const char* arg) -> std::optional<std::string> {
    try {
      return simulate(arg);
    } catch (...) {
      return std::nullopt;
    }
  };
  // One simulation answers most asks: apt-get -s takes seconds of CPU.
  std::optional<std::string> d = guarded("dist-upgrade");
  if (!d) return {};
  // The cheap test comes first: with KeptBack::skip the output is not even scanned for
  // differences.
  if (kept == KeptBack::skip || plain_upgrade_same(*d)) return upgradable_from(*d, "", false);
  std::optional<std::string> u = guarded("upgrade");
  // A failed plain upgrade switches marking off. Passing its empty text with marking on would flag
  // every record as kept back.
  return upgradable_from(*d, u.value_or(""), u.has_value());
}

namespace {
// A simulation's output when apt-get ran and succeeded.
std::optional<std::string> succeeded(std::optional<actions::plan::SimOutput> out) {
  // Output of a failed run is dropped, since a partial list could pass for a complete one.
  if (!out || out->code != 0) return std::nullopt;
  return std::move(out->out);
}
}  // namespace

std::vector<UpgradablePackage> upgradable_packages(const core::Host& host, KeptBack kept) {
  return upgradable_packages(
      [&host](const std::string& arg) { return succeeded(actions::plan::apt_simulate(host, {arg})); }, kept);
}

core::AppResult<std::vector<UpgradablePackage>> upgradable_known(const core::Host& host, KeptBack kept) {
  std::optional<actions::plan::SimOutput> full;
  bool ran = false;
  // The callback leaves the full upgrade's outcome in `ran` and `full`, because
  // upgradable_packages itself returns an empty list both for a failure and for nothing to do.
  auto records = upgradable_packages(
      [&](const std::string& arg) {
        auto out = actions::plan::apt_simulate(host, {arg});
        // Only the full upgrade decides between records and an error; a failed plain upgrade just
        // leaves the marks off.
        if (arg == "dist-upgrade") {
          ran = out.has_value();
          // Copied rather than moved, as `out` is still needed for the return value.
          full = out;
        }
        return succeeded(std::move(out));
      },
      kept);
  // Must come before `full` is dereferenced: `ran` is true only when `full` holds a value. It also
  // stays false when the simulation throws.
  if (!ran) {
    if (!host.has_tool("apt-get")) return core::AppError::missing_tool("apt-get", "apt");
    return core::AppError::make(core::ErrorCode::CommandFailed, "apt-get could not be started");
  }
  if (full->code != 0) {
    core::exec::CommandOutput o{full->out, full->err, full->code};
    return core::exec::classify_failure("apt-get", o);
  }
  return records;
}

std::optional<uint64_t> lists_refreshed_at(const core::Host& host) {
  std::optional<uint64_t> newest;
  for (const char* path :
       {"/var/lib/apt/lists", "/var/lib/apt/lists/partial", "/var/lib/apt/periodic/update-success-stamp"}) {
    std::error_code ec;
    auto t = fs::last_write_time(host.path(path), ec);
    // A path that is absent or unreadable is passed over, so the others can still answer.
    if (ec) continue;
    uint64_t s = core::util::epoch_secs(t, ec);
    // A time of zero counts as unknown; if no path gives a usable time, the result is empty.
    if (s && (!newest || s > *newest)) newest = s;
  }
  return newest;
}

}  // namespace updates

#include "modules/updates/upgradable.hpp"

#include <system_error>
#include <thread>

#include "modules/software/apt_sim.hpp"
#include "core/exec.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"

namespace updates {
namespace fs = std::filesystem;

namespace {
// The first run of non-white-space characters.
std::string_view first_word(std::string_view s) {
  auto words = core::util::split_words(s);
  return words.empty() ? std::string_view() : words.front();
}
}  // namespace

std::optional<UpgradablePackage> parse_inst_line(std::string_view line) {
  if (line.size() < 5 || !line.starts_with("Inst ")) return std::nullopt;
  std::string_view rest = line.substr(5);
  UpgradablePackage p;
  p.name = std::string(first_word(rest));
  if (p.name.empty()) return std::nullopt;
  size_t open = rest.find(" [");
  if (open == std::string_view::npos) return std::nullopt;
  size_t close = rest.find(']', open + 2);
  if (close == std::string_view::npos) return std::nullopt;
  p.from = std::string(rest.substr(open + 2, close - open - 2));
  std::string_view cand;
  if (size_t paren = rest.find(" ("); paren != std::string_view::npos) {
    cand = rest.substr(paren + 2);
    while (!cand.empty() && cand.back() == ')') cand.remove_suffix(1);
  }
  p.to = std::string(first_word(cand));
  if (size_t blank = cand.find(' '); blank != std::string_view::npos) {
    std::string_view origin = cand.substr(blank + 1);
    p.origin = std::string(origin.substr(0, origin.find(" [")));
  }
  p.security = p.origin.find("-security") != std::string::npos;
  return p;
}

void mark_kept_back(std::vector<UpgradablePackage>& records, const std::set<std::string>& upgrade_names) {
  for (auto& r : records) r.kept_back = !upgrade_names.contains(r.name);
}

std::vector<std::string> record_names(const std::vector<UpgradablePackage>& records) {
  std::vector<std::string> out;
  out.reserve(records.size());
  for (const auto& r : records) out.push_back(r.name);
  return out;
}

std::vector<UpgradablePackage> upgradable_from(std::string_view dist_upgrade, std::string_view upgrade) {
  std::set<std::string> names;
  for (auto line : core::util::split_lines(upgrade))
    if (auto r = parse_inst_line(line)) names.insert(r->name);
  std::vector<UpgradablePackage> records;
  for (auto line : core::util::split_lines(dist_upgrade))
    if (auto r = parse_inst_line(line)) records.push_back(std::move(*r));
  mark_kept_back(records, names);
  return records;
}

std::vector<UpgradablePackage> upgradable_packages(const Simulate& simulate) {
  auto guarded = [&simulate](const char* arg) -> std::optional<std::string> {
    try {
      return simulate(arg);
    } catch (...) {
      return std::nullopt;
    }
  };
  std::optional<std::string> d, u;
  {
    // A thread that cannot be started leaves its simulation to this one.
    std::vector<std::thread> threads;
    auto start = [&](const char* arg, std::optional<std::string>* out) {
      try {
        threads.emplace_back([&guarded, arg, out] {
          auto r = guarded(arg);
          if (out) *out = std::move(r);
        });
      } catch (...) {
        auto r = guarded(arg);
        if (out) *out = std::move(r);
      }
    };
    start("dist-upgrade", &d);
    start("upgrade", &u);
    // Only fills the simulation cache for a later autoremove preview.
    start("autoremove", nullptr);
    for (auto& t : threads) t.join();
  }
  auto records = upgradable_from(d.value_or(""), u.value_or(""));
  if (!u)
    for (auto& r : records) r.kept_back = false;
  return records;
}

namespace {
// A simulation's output when apt-get ran and succeeded.
std::optional<std::string> succeeded(std::optional<actions::plan::SimOutput> out) {
  if (!out || out->code != 0) return std::nullopt;
  return std::move(out->stdout);
}
}  // namespace

std::vector<UpgradablePackage> upgradable_packages() {
  return upgradable_packages([](const std::string& arg) { return succeeded(actions::plan::apt_simulate({arg})); });
}

core::AppResult<std::vector<UpgradablePackage>> upgradable_known() {
  std::optional<actions::plan::SimOutput> full;
  bool ran = false;
  auto records = upgradable_packages([&](const std::string& arg) {
    auto out = actions::plan::apt_simulate({arg});
    if (arg == "dist-upgrade") {
      ran = out.has_value();
      full = out;
    }
    return succeeded(std::move(out));
  });
  if (!ran) {
    if (!core::exec::command_exists("apt-get")) return core::AppError::missing_tool("apt-get", "apt");
    return core::AppError::make(core::ErrorCode::CommandFailed, "apt-get could not be started");
  }
  if (full->code != 0) {
    core::exec::CommandOutput o{full->stdout, full->stderr, full->code};
    return core::exec::classify_failure("apt-get", o);
  }
  return records;
}

std::vector<std::string> upgradable_names() { return record_names(upgradable_packages()); }

std::optional<uint64_t> lists_refreshed_at(const fs::path& root) {
  std::optional<uint64_t> newest;
  for (const char* rel : {"var/lib/apt/lists", "var/lib/apt/lists/partial", "var/lib/apt/periodic/update-success-stamp"}) {
    std::error_code ec;
    auto t = fs::last_write_time(root / rel, ec);
    if (ec) continue;
    uint64_t s = core::util::epoch_secs(t, ec);
    if (s && (!newest || s > *newest)) newest = s;
  }
  return newest;
}

}  // namespace updates

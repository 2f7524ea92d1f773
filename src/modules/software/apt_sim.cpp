#include "modules/software/apt_sim.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/log.hpp"
#include "core/process.hpp"
#include "core/store.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/text.hpp"

namespace actions::plan {
namespace fs = std::filesystem;

namespace {

using FileMap = std::map<std::string, core::json>;

constexpr std::size_t kMemoryLimit = 64;

// What apt's answer depends on: the package database, the lists, the
// automatic-install marks, the sources and the pins. A folder's identity
// changes when an entry is added, removed or replaced in it.
constexpr const char* kAptState[] = {"var/lib/dpkg/status",        "var/lib/apt/lists",
                                     "var/lib/apt/extended_states", "etc/apt/sources.list",
                                     "etc/apt/sources.list.d",      "etc/apt/preferences",
                                     "etc/apt/preferences.d"};

// "inode.size.mtime-ns" of a file (dpkg and apt replace theirs by renaming,
// so a new inode shows a change made within one clock tick); "0" when
// it cannot be read.
std::string identity(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return "0";
  return fmt::format("{:x}.{}.{}.{}", static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec));
}

std::string key_of(const std::string& fingerprint, const std::vector<std::string>& args) {
  return fmt::format("{}|{}", fingerprint, fmt::join(args, " "));
}

core::json entry_value(const SimOutput& s) { return core::json::array({s.code, s.out, s.err}); }

// [code, stdout, stderr]; anything else is no entry.
std::optional<SimOutput> entry_from(const core::json& v) {
  if (!v.is_array() || v.size() != 3 || !v[0].is_number_integer() || !v[1].is_string() || !v[2].is_string())
    return std::nullopt;
  auto code = v[0].get<int64_t>();
  if (code < INT32_MIN || code > INT32_MAX) return std::nullopt;
  return SimOutput{v[1].get<std::string>(), v[2].get<std::string>(), static_cast<int32_t>(code)};
}

// The first two words of a text.
std::pair<std::string_view, std::string_view> two_words(std::string_view s) {
  std::string_view words[2];
  size_t i = 0;
  for (auto& w : words) {
    while (i < s.size()) {
      size_t n = core::util::space_length(s, i);
      if (!n) break;
      i += n;
    }
    size_t start = i;
    while (i < s.size() && !core::util::space_length(s, i)) ++i;
    w = s.substr(start, i - start);
  }
  return {words[0], words[1]};
}

std::string listing(std::string_view label, const std::vector<std::string>& names) {
  return fmt::format("{} ({}): {}", label, names.size(), fmt::join(names, ", "));
}

// The byte of the run file that stands for a key: FNV-1a, the same in every
// process, kept well below the largest offset.
off_t run_byte(std::string_view key) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : key) h = (h ^ c) * 0x100000001b3ull;
  return static_cast<off_t>(h >> 2);
}

// This process's claim to one key's apt run, held until its result is stored.
// Without a usable run file each process simply runs its own.
class RunClaim {
 public:
  // Claims of idle-priority runs stand apart: a normal one waiting for one of
  // them would wait as long as the processor is busy.
  RunClaim(const fs::path& cache_file, const std::string& key, std::chrono::milliseconds wait) {
    fs::path path = cache_file;
    path.replace_extension("run");
    // The cache's folder is otherwise made by the first save, after the run.
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    auto f = core::util::open_own_file(path, O_RDWR | O_CREAT, 0600);
    if (f.fd < 0) {
      ZLOG_DEBUG("zorq::software", "apt runs not shared: {}: {}", path.string(), f.why);
      return;
    }
    fd_ = f.fd;
    if (int e = core::util::lock_byte_within(fd_, run_byte(core::process::priority_key(key)), wait); e != 0)
      ZLOG_WARN("zorq::software", "apt run not shared: {} ({})", path.string(),
                e == EWOULDBLOCK ? "another process held it too long" : std::generic_category().message(e));
  }
  ~RunClaim() {
    if (fd_ >= 0) ::close(fd_);
  }
  RunClaim(const RunClaim&) = delete;
  RunClaim& operator=(const RunClaim&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

std::string apt_fingerprint(const core::Host& host) {
  std::string out;
  for (const char* rel : kAptState) {
    if (!out.empty()) out += '-';
    out += identity(host.path(rel));
  }
  return out;
}

std::string simulation_failure(const std::optional<SimOutput>& sim) {
  if (!sim) return "The package manager could not be asked what this change would do. Try again in a moment.";
  const std::string_view err = sim->err;
  // "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)"
  if (size_t at = err.find("It is held by process "); at != std::string_view::npos) {
    std::string_view rest = err.substr(at + 22);
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    std::string_view pid = rest.substr(0, digits);
    rest.remove_prefix(digits);
    if (!pid.empty() && rest.starts_with(" (")) {
      std::string_view name = rest.substr(2, rest.find_first_of(")\n", 2) - 2);
      return fmt::format("The package manager is busy: held by {} (pid {}). Try again when it has finished.",
                         core::util::repair_utf8(name), pid);
    }
  }
  if (err.find("Could not get lock") != std::string_view::npos ||
      err.find("Unable to acquire the dpkg frontend lock") != std::string_view::npos ||
      err.find("Unable to lock") != std::string_view::npos)
    return "The package manager is busy: another program is using it. Try again when it has finished.";
  std::string why;
  for (std::string_view line : core::util::split_lines(err))
    if (std::string_view t = core::util::trim_view(line); t.starts_with("E: ")) {
      why = core::util::trim(t.substr(3));
      break;
    }
  if (why.empty()) why = fmt::format("apt-get ended with code {}", sim->code);
  while (!why.empty() && (why.back() == '.' || why.back() == '?')) why.pop_back();
  return fmt::format("The package manager could not check this change: {}. Try again once that is resolved.",
                     core::exec::truncate(core::util::repair_utf8(why), 300));
}

AptPreview preview_of(const std::optional<SimOutput>& sim) {
  AptPreview p;
  if (!sim || sim->code != 0) p.failure = simulation_failure(sim);
  if (!sim) {
    p.lines = {"Simulation unavailable"};
    return p;
  }
  std::vector<std::string> installed;
  for (std::string_view line : core::util::split_lines(sim->out)) {
    if (line.size() < 5) continue;
    if (line.starts_with("Inst ")) {
      auto [name, next] = two_words(line.substr(5));
      // "Inst bash [5.2.15-2+b8] (…)": the installed version follows the name.
      // A new package's line has brackets too, around its architecture.
      if (next.starts_with('['))
        p.upgraded.emplace_back(name);
      else
        installed.emplace_back(name);
    } else if (line.starts_with("Remv ") || line.starts_with("Purg ")) {
      // A purge prints "Purg" where a removal prints "Remv": both take the package away.
      auto name = two_words(line.substr(5)).first;
      if (std::find(p.removed.begin(), p.removed.end(), name) == p.removed.end()) p.removed.emplace_back(name);
    }
  }
  if (!installed.empty()) p.lines.push_back(listing("Install", installed));
  if (!p.upgraded.empty()) p.lines.push_back(listing("Upgrade", p.upgraded));
  if (!p.removed.empty()) p.lines.push_back(listing("Remove", p.removed));
  if (p.lines.empty()) {
    if (sim->code != 0)
      p.lines.push_back("Simulation failed: " + core::exec::truncate(core::util::trim(sim->err), 600));
    else
      p.lines.push_back("No package changes required");
  }
  return p;
}

SimCache::SimCache(FilePath file, Fingerprint fingerprint, Runner run, std::chrono::milliseconds run_wait)
    : file_(std::move(file)), fingerprint_(std::move(fingerprint)), run_(std::move(run)), run_wait_(run_wait) {}

std::size_t SimCache::memory_entries() const {
  std::lock_guard lock(mutex_);
  return memory_.size();
}

std::optional<SimOutput> SimCache::simulate(const core::Host& host, const std::vector<std::string>& args) {
  const std::string key = key_of(fingerprint_(host), args);
  auto in_memory = [&]() -> std::optional<SimOutput> {
    std::lock_guard lock(mutex_);
    if (auto it = memory_.find(key); it != memory_.end()) return it->second;
    return std::nullopt;
  };
  if (auto found = in_memory()) return found;
  // apt-get -s takes seconds of CPU: a second run of the same question
  // at the same time would only repeat the first.
  return runs_.run(key, [&]() -> std::optional<SimOutput> {
    // A run that ended since the look above left its answer here.
    if (auto found = in_memory()) return found;
    return load_or_run(host, key, args);
  });
}

std::optional<SimOutput> SimCache::stored(const fs::path& file, const std::string& key) {
  auto entries = core::store::load_json<FileMap>(file);
  auto it = entries.find(key);
  if (it == entries.end()) return std::nullopt;
  auto entry = entry_from(it->second);
  if (entry) {
    std::lock_guard lock(mutex_);
    memory_[key] = *entry;
  }
  return entry;
}

std::optional<SimOutput> SimCache::load_or_run(const core::Host& host, const std::string& key,
                                               const std::vector<std::string>& args) {
  const fs::path file = file_();
  // Declared before the run, so it is let go only once the result is stored.
  std::optional<RunClaim> claim;
  if (!file.empty()) {
    if (auto entry = stored(file, key)) return entry;
    // Granted once no other process runs this key: the one before may have
    // stored its result meanwhile.
    claim.emplace(file, key, run_wait_);
    if (auto entry = stored(file, key)) return entry;
  }
  auto sim = run_(host, args);
  if (!sim) return std::nullopt;
  // A failed run (the dpkg lock held for a moment, a list being replaced)
  // says nothing lasting: the next ask runs apt-get again.
  if (sim->code != 0) return sim;
  {
    std::lock_guard lock(mutex_);
    if (memory_.size() > kMemoryLimit) memory_.clear();
    memory_[key] = *sim;
  }
  if (file.empty()) return sim;
  // Under the file's lock, which also holds off the other process (the window
  // and the agent share the file), so neither loses the other's entries.
  auto saved = core::store::update<FileMap>(file, [&](FileMap& m) {
    const std::string current = fingerprint_(host) + "|";
    std::erase_if(m, [&](const auto& kv) { return !kv.first.starts_with(current); });
    m[key] = entry_value(*sim);
  });
  (void)saved;  // the memory map still holds the entry
  return sim;
}

std::optional<SimOutput> run_apt_simulation(const core::Host& host, const std::vector<std::string>& args) {
  std::vector<std::string> full = apt_cache_options(host);
  full.insert(full.end(), {"-s", "-q"});
  full.insert(full.end(), args.begin(), args.end());
  auto r = host.run("apt-get", full, std::chrono::seconds(120));
  if (!r) return std::nullopt;
  return SimOutput{std::move(r->out), std::move(r->err), r->code};
}

namespace {
std::atomic<bool> g_memory_only{false};

fs::path simulations_file() { return core::util::data_subdir("cache") / "apt-sim.json"; }
}  // namespace

void keep_simulations_in_memory() { g_memory_only = true; }
bool simulations_in_memory() { return g_memory_only; }

std::string apt_state(const core::Host& host) {
  return fmt::format("{}:{}:{}", host.root.string(), host.tool_lookup("apt-get").value_or(""), apt_fingerprint(host));
}

std::optional<SimOutput> apt_simulate(const core::Host& host, const std::vector<std::string>& args) {
  auto cache = host.keep<SimCache>([] {
    return std::make_shared<SimCache>([] { return g_memory_only ? fs::path() : simulations_file(); }, apt_state,
                                      run_apt_simulation);
  });
  return cache->simulate(host, args);
}

AptPreview apt_preview(const core::Host& host, const std::vector<std::string>& args) {
  return preview_of(apt_simulate(host, args));
}

namespace {
// One build at a time per priority: a normal ask does not wait for an idle
// build (apt writes the cache file whole, by renaming, so two builds at once
// are safe).
std::mutex g_apt_cache_build[2];
std::mutex g_apt_cache_mutex;
std::string g_apt_cache_state;  // the fingerprint the cache was last known current at

std::string known_cache_state() {
  std::lock_guard lock(g_apt_cache_mutex);
  return g_apt_cache_state;
}
void know_cache_state(std::string state) {
  std::lock_guard lock(g_apt_cache_mutex);
  g_apt_cache_state = std::move(state);
}
}  // namespace

std::vector<std::string> apt_cache_options(const core::Host& host) {
  if (g_memory_only) return {};
  std::error_code ec;
  if (fs::exists(host.path("/var/cache/apt/pkgcache.bin"), ec)) return {};
  const fs::path folder = core::util::data_subdir("cache") / "apt";
  const fs::path cache = folder / "pkgcache.bin";
  std::vector<std::string> options = {"-o", "Dir::Cache::pkgcache=" + cache.string(), "-o", "Dir::Cache::srcpkgcache="};
  // Built once, before the runs that use it: runs started together on a
  // stale cache would each build their own.
  std::lock_guard lock(g_apt_cache_build[core::process::idle_priority() ? 1 : 0]);
  const std::string state = apt_fingerprint(host);
  // The file is looked for each time: a cleared cache folder is built again.
  const bool present = fs::exists(cache, ec);
  if (present && state == known_cache_state()) return options;
  const fs::path stamp = folder / "pkgcache.state";
  auto stamped = [&] { return fs::exists(cache, ec) && core::util::read_own_file(stamp, 4096).text == state; };
  if (stamped()) {
    know_cache_state(state);
    return options;
  }
  fs::create_directories(folder, ec);
  // One process builds it at a time (the window and the agent start
  // together): the other finds it built once it may go on.
  RunClaim claim(simulations_file(), "pkgcache|" + state, SimCache::kRunWait);
  if (stamped()) {
    know_cache_state(state);
    return options;
  }
  // A read-only ask builds it: "gencaches" as root would take dpkg's lock
  // and fail a package installation started meanwhile.
  std::vector<std::string> build = options;
  build.push_back("policy");
  auto r = host.run("apt-cache", build, std::chrono::seconds(120));
  if (!r || r->code != 0 || !fs::exists(cache, ec)) return {};
  (void)core::store::replace_file(stamp, state, 0600);
  know_cache_state(state);
  return options;
}

}  // namespace actions::plan

#pragma once
// What apt would really do: apt-get run in simulation mode, kept in memory
// and in <data>/cache/apt-sim.json for as long as the package database and
// the package lists stay unchanged, and the change preview made from it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host.hpp"
#include "core/util/shared_runs.hpp"

namespace actions::plan {

struct SimOutput {
  std::string out;
  std::string err;
  int32_t code = 0;
  bool operator==(const SimOutput&) const = default;
};

struct AptPreview {
  std::vector<std::string> lines;     // Install, Upgrade, Remove lines, or one status line
  std::vector<std::string> removed;   // names of the "Remv " and "Purg " lines, each once
  std::vector<std::string> upgraded;  // names of the "Inst " lines that replace a version
  // Why apt gave no trustworthy answer (it could not run, or ended with an
  // error), in the user's words; absent when the simulation succeeded.
  std::optional<std::string> failure;
  bool operator==(const AptPreview&) const = default;
};

// The identity (inode, size, modification time) of each file and folder of
// the host that apt's answers depend on: /var/lib/dpkg/status,
// /var/lib/apt/lists, /var/lib/apt/extended_states and the sources and pins
// in /etc/apt, joined by "-" ("0" for one that cannot be read). Equal
// fingerprints: the same simulation gives the same answer.
std::string apt_fingerprint(const core::Host& host);

// The preview of one simulation; "Simulation unavailable" without one.
AptPreview preview_of(const std::optional<SimOutput>& sim);
// Why a simulation that did not succeed cannot be trusted, for the user:
// apt's lock held ("The package manager is busy: held by unattended-upgr
// (pid 4242). Try again when it has finished."), apt's own error, or no
// answer at all.
std::string simulation_failure(const std::optional<SimOutput>& sim);

// A simulation cache (an empty file path: memory only): the memory map (emptied when an insertion after a real
// run finds more than 64 entries) before the file, the file before a run.
// A key is the fingerprint of the host asked about and the arguments.
// Entries of another fingerprint never match and leave the file on the next
// write. The memory lock and the file's lock are never held together.
// Callers asking for a key whose run is under way wait for it and share its
// result, failed or not. Between processes sharing the file (the window and
// the agent started together), a run holds a lock on the key's byte of
// "<stem>.run" beside it: another process asking the same waits for the
// stored result, at most `run_wait`, and runs its own when the holder ended
// without storing one (failed or died) or the wait ran out.
class SimCache {
 public:
  using Runner = std::function<std::optional<SimOutput>(const core::Host& host, const std::vector<std::string>& args)>;
  using Fingerprint = std::function<std::string(const core::Host& host)>;
  using FilePath = std::function<std::filesystem::path()>;

  // Longer than a simulation may run (run_apt_simulation's limit).
  static constexpr std::chrono::milliseconds kRunWait{150'000};

  SimCache(FilePath file, Fingerprint fingerprint, Runner run, std::chrono::milliseconds run_wait = kRunWait);

  // Absent when the simulation could not run at all (nothing is cached then).
  std::optional<SimOutput> simulate(const core::Host& host, const std::vector<std::string>& args);
  std::size_t memory_entries() const;

 private:
  FilePath file_;
  Fingerprint fingerprint_;
  Runner run_;
  std::chrono::milliseconds run_wait_;
  std::optional<SimOutput> stored(const std::filesystem::path& file, const std::string& key);
  std::optional<SimOutput> load_or_run(const core::Host& host, const std::string& key,
                                       const std::vector<std::string>& args);

  mutable std::mutex mutex_;
  std::map<std::string, SimOutput> memory_;
  core::util::SharedRuns<std::optional<SimOutput>> runs_;
};

// The host's "apt-get -s -q {args}" with a 120 s limit; absent when it cannot run.
std::optional<SimOutput> run_apt_simulation(const core::Host& host, const std::vector<std::string>& args);

// What tells one host's simulations from another's in a cache shared by
// every host of the process: its root, the apt-get it runs and its
// apt_fingerprint.
std::string apt_state(const core::Host& host);

// The process-wide cache over the host's apt and the data folder.
// After keep_simulations_in_memory() the data folder is never touched (the
// privileged helper writes no file).
void keep_simulations_in_memory();
bool simulations_in_memory();
std::optional<SimOutput> apt_simulate(const core::Host& host, const std::vector<std::string>& args);
AptPreview apt_preview(const core::Host& host, const std::vector<std::string>& args);

// The "-o" options that point apt's read-only runs (apt-cache, apt-mark,
// apt-get -s) at a binary package cache of their own, <data>/cache/apt/
// pkgcache.bin, first brought up to date here, by one process at a time,
// when the package state changed since. Without a cache file every such run
// builds one from the package lists again, seconds of CPU each: where the
// system keeps none (container images turn it off). Empty, the tools' own way, when the system's
// /var/cache/apt/pkgcache.bin exists, after keep_simulations_in_memory(), or
// when the cache cannot be built. apt checks the cache against the lists and
// the package database on every run, so a stale one is never believed.
std::vector<std::string> apt_cache_options(const core::Host& host);

}  // namespace actions::plan

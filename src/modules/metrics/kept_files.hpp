#pragma once
// Files and folders of /proc and /sys under a host's root, kept open between
// reads. The kernel writes such a file afresh for each read from offset 0, so
// a sampler that reads the same few dozen files every second or two does one
// pread instead of open, read, read to the end and close. Not for ordinary
// files: a descriptor kept on one goes on reading the file it was opened on,
// even after another has been put in its place.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/host.hpp"

namespace metrics {

class KeptFiles {
 public:
  // Over the host's root as it is now (only the folder is kept).
  explicit KeptFiles(const core::Host& host);
  ~KeptFiles();
  KeptFiles(const KeptFiles&) = delete;
  KeptFiles& operator=(const KeptFiles&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // The whole of <root>/<rel> in `out`; false, with `out` empty, when it
  // cannot be opened or read. A kept descriptor that fails (its device went
  // away) is closed and the path opened once more. A path that could not be
  // opened is tried again only on every kRetryMissing-th read: files of /proc
  // and /sys come and go with their device, which is rare, while a file a
  // machine never has (cpufreq in a virtual machine) would cost a failed
  // open on every sample.
  // `one_record`: the kernel writes the file whole for one read that asks for
  // more than it holds (a sysfs attribute, a /proc file of one show
  // function), so a short read is its end; files written record by record
  // (/proc/cpuinfo, /proc/vmstat) are read until a read returns nothing.
  bool read(std::string_view rel, std::string& out, bool one_record = false);
  // As core::util::read_trimmed: the text trimmed; nothing when unreadable,
  // not UTF-8 or blank.
  std::optional<std::string> trimmed(std::string_view rel);
  // The names in the folder <root>/<rel> in listing order ("." and ".." left
  // out) in `out`; false, with `out` empty, when it cannot be listed. `keep`
  // false for a folder that may go away with its device and come back as
  // another under the same name: it is opened afresh each time.
  bool names(std::string_view rel, std::vector<std::string>& out, bool keep = true);

  // Whether <root>/<rel> exists. Nothing is kept for a path that does; one
  // that does not is looked for again as a missing file is.
  bool present(std::string_view rel);
  // Ends a round of reads (one sample). Every kSweepRounds rounds, the paths
  // not read in that many rounds are let go: their device went away (a
  // charger's supply, a hot-plugged card) and nothing lists them any more.
  void end_round();

  size_t kept() const { return open_count_; }

  static constexpr uint32_t kRetryMissing = 32;
  static constexpr uint64_t kSweepRounds = 64;
  // Past this many, further files are opened, read and closed each time.
  static constexpr size_t kMaxKept = 256;

 private:
  struct Entry {
    int fd = -1;
    uint32_t misses = 0;  // reads since it was last found missing
    uint64_t round = 0;   // the last round it was asked for in
  };
  struct Opened {
    int fd = -1;        // -1: missing, or not looked for this time
    bool kept = false;  // held in entries_ (else the caller closes it)
    bool held = false;  // held from an earlier call
  };
  Opened open(std::string_view rel, int flags, bool keep);
  void drop(std::string_view rel);
  // Opens, fills, and on a failed fill of a descriptor kept from before
  // opens once more.
  template <class Fill>
  bool read_with(std::string_view rel, int flags, bool keep, Fill fill);
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  std::filesystem::path root_;
  std::string path_;  // scratch: root_ + "/" + rel
  std::unordered_map<std::string, Entry, Hash, std::equal_to<>> entries_;
  size_t open_count_ = 0;
  uint64_t round_ = 0;
};

}  // namespace metrics

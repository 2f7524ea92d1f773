/*
 * Finds files with equal content by narrowing down candidates in steps. The walk puts regular
 * files into buckets by size, a digest of the beginning splits each bucket, and a digest of the
 * whole file confirms what is left. Groups are sorted by the space they take and listed with the
 * bytes that removing the extra copies would free. Buckets own the members and the later steps
 * only hold pointers to them, so the buckets must not change once hashing starts.
 */
#include "modules/storage/duplicates.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/util/sha256.hpp"
#include "core/util/text.hpp"
#include "core/util/walk.hpp"
#include "core/util/walk_skips.hpp"

namespace storage {
namespace {

using core::json;
using core::util::WalkControl;
using core::util::WalkEntry;
using core::util::WalkType;

// Serves as read buffer size, as threshold for the partial digest and as the size up to which that
// digest is final. The text in kMethod states the same length and has to change with it.
constexpr size_t kBlock = 65536;
// Limits only the groups listed; "reclaimable" still counts those beyond it.
constexpr size_t kMaxGroups = 1000;
constexpr char kMethod[] = "Size match \u2192 SHA-256 of first 64 KiB \u2192 full SHA-256. Hard links are counted once.";

struct Member {
  std::string path;
  FileIdentity id;
};

using Groups = std::map<std::string, std::vector<const Member*>>;

// Members grouped by digest, digest order; members without one left out.
Groups by_digest(const std::vector<const Member*>& members, bool partial) {
  Groups out;
  for (const Member* m : members)
    if (auto d = hash_file(m->path, partial, m->id)) out[*d].push_back(m);
  return out;
}

}  // namespace

// Hashes the file only if it is still the one the walk saw, with the same device, inode and size.
// Anything else, or a read error, gives no digest, and by_digest then drops the file from its
// group.
std::optional<std::string> hash_file(const std::string& path, bool partial, const FileIdentity& expected) {
  // O_NONBLOCK keeps the open from hanging if a FIFO has taken the file's place, and O_NOFOLLOW
  // refuses a link put there. The checks run on the open descriptor, so they concern the very file
  // that is read.
  core::util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return std::nullopt;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != expected.dev ||
      st.st_ino != expected.ino || static_cast<uint64_t>(st.st_size) != expected.size)
    return std::nullopt;
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  core::util::Sha256 sha;
  // One buffer per thread, kept between calls, so hashing many small files does not allocate each
  // time.
  static thread_local std::vector<unsigned char> buf(kBlock);
  uint64_t total = 0;
  for (;;) {
    ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0) {
      // A signal can interrupt the read before it returns data; the file is not at fault, so the
      // read is repeated.
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    sha.update(buf.data(), static_cast<size_t>(n));
    total += static_cast<uint64_t>(n);
    if (partial && total >= kBlock) break;
  }
  return sha.finish_hex();
}

core::Envelope duplicates_in(const std::string& path, uint64_t min_kb, const ScanLimits& limits) {
  auto root = validate_scan_dir(path);
  if (!root) return refused(root.error());
  // 4 KiB gives a floor of 4096. A min_kb too large to multiply becomes the maximum, because a
  // wrapped product could be a tiny floor that lets nearly all files in.
  const uint64_t floor =
      min_kb > std::numeric_limits<uint64_t>::max() / 1024 ? std::numeric_limits<uint64_t>::max() : min_kb * 1024;
  ScanBudget budget(limits);
  // Device and inode together name a file, as inode numbers repeat across file systems. The first
  // path found stands for all hard links of it, since deleting one link of several frees nothing.
  std::set<std::pair<uint64_t, uint64_t>> seen;
  std::map<uint64_t, std::vector<Member>> buckets;
  core::util::WalkSkips skips;
  scan_walk(*root, [&](const WalkEntry& e) {
    // Errors are handled before the tick, so they do not use up the budget here.
    if (e.is_error()) {
      skips.add(e.path, e.error);
      return WalkControl::Continue;
    }
    if (!budget.tick()) return WalkControl::Stop;
    if (!e.st || e.type != WalkType::Regular || e.st->size < floor) return WalkControl::Continue;
    if (!seen.emplace(e.st->dev, e.st->ino).second) return WalkControl::Continue;
    buckets[e.st->size].push_back({std::string(e.path), {e.st->dev, e.st->ino, e.st->size}});
    return WalkControl::Continue;
  });
  seen.clear();

  struct Found {
    uint64_t weight;
    json group;
  };
  std::vector<Found> groups;
  uint64_t reclaimable = 0;
  for (const auto& [size, members] : buckets) {
    if (members.size() < 2) continue;
    std::vector<const Member*> all;
    for (const auto& m : members) all.push_back(&m);
    // The full read is spent only on files whose size and beginning both match another's.
    for (const auto& [first, candidates] : by_digest(all, true)) {
      if (candidates.size() < 2) continue;
      // Up to 64 KiB the first digest already covers the whole file.
      Groups full = size <= kBlock ? Groups{{first, candidates}} : by_digest(candidates, false);
      for (const auto& [digest, same] : full) {
        if (same.size() < 2) continue;
        std::vector<json> rows;
        for (const Member* m : same) {
          struct stat st;
          // Read again because Member keeps no times. A file that has gone since hashing gets no
          // row.
          if (::stat(m->path.c_str(), &st) != 0) continue;
          core::util::WalkStat ws;
          ws.size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
          ws.mtime = st.st_mtim.tv_sec;
          ws.atime = st.st_atim.tv_sec;
          rows.push_back(file_row(m->path, ws));
        }
        // Oldest first; files with equal times keep the order in which the walk found them.
        std::stable_sort(rows.begin(), rows.end(), [](const json& a, const json& b) {
          return a["modified"].get<uint64_t>() < b["modified"].get<uint64_t>();
        });
        uint64_t count = rows.size();
        // One copy stays, so three files of 1000 bytes add 2000.
        reclaimable += (same.size() - 1) * size;
        json files = json::array();
        for (auto& r : rows) files.push_back(std::move(r));
        // Stops at the maximum instead of overflowing. `count` is 0 when no file of the group
        // could be read again, hence the divisor of at least 1.
        uint64_t weight = size > std::numeric_limits<uint64_t>::max() / std::max<uint64_t>(count, 1)
                              ? std::numeric_limits<uint64_t>::max()
                              : size * count;
        groups.push_back({weight, json{{"sha256", digest}, {"size", size}, {"count", count}, {"files", std::move(files)}}});
      }
    }
  }
  // Ties keep the order of the maps, smaller file size first and then by digest, so the order of
  // the groups does not depend on the walk.
  std::stable_sort(groups.begin(), groups.end(), [](const Found& a, const Found& b) { return a.weight > b.weight; });
  json out = json::array();
  for (size_t i = 0; i < groups.size() && i < kMaxGroups; ++i) out.push_back(std::move(groups[i].group));
  json data{{"groups", std::move(out)}, {"reclaimable", reclaimable}, {"method", kMethod}, {"scanned", budget.count}};
  if (!skips.empty()) return core::envelope::avail(core::envelope::Status::Partial, skips.reason(), std::move(data));
  return core::envelope::ok(std::move(data));
}

core::Envelope duplicates(const std::string& path, uint64_t min_kb) { return duplicates_in(path, min_kb, {}); }

}  // namespace storage

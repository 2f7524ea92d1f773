// File ownership under a folder.
#include "features/occupancy/ownership.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "modules/processes/table.hpp"
#include "modules/storage/usage.hpp"

namespace occupancy {
using core::json;

namespace {

// Open folders kept along the current branch; deeper branches close the
// older ones and reopen them by name from an open ancestor when needed.
constexpr size_t kOpenWindow = 64;

struct Level {
  DIR* dir = nullptr;  // null while closed to save descriptors
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;                  // within the parent; empty for the start
  size_t path_len = 0;               // this folder's length in the path buffer
  std::vector<std::string> subdirs;  // still to walk, last one first
};

class Walker {
 public:
  Walker(const std::string& start, std::optional<uint32_t> listed_unless, const WalkLimits& limits)
      : path_(start), listed_unless_(listed_unless), limits_(limits) {}

  OwnershipWalk run() {
    struct stat st;
    if (::stat(path_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::move(out_);
    out_.taken = 1;
    record(st, path_);
    int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      out_.skipped.add(path_, errno);
      return std::move(out_);
    }
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
      ::close(fd);  // replaced between the two looks
      return std::move(out_);
    }
    root_dev_ = st.st_dev;
    DIR* d = ::fdopendir(fd);
    if (!d) {
      ::close(fd);
      return std::move(out_);
    }
    levels_.push_back(Level{d, st.st_dev, st.st_ino, {}, path_.size(), {}});
    read_level();

    while (!levels_.empty() && !stop_) {
      Level& top = levels_.back();
      if (top.subdirs.empty()) {
        close(top);
        levels_.pop_back();
        if (!levels_.empty()) path_.resize(levels_.back().path_len);
        continue;
      }
      std::string name = std::move(top.subdirs.back());
      top.subdirs.pop_back();
      size_t index = levels_.size() - 1;
      if (!top.dir && !reopen(index)) {
        levels_[index].subdirs.clear();  // gone or replaced: its rest cannot be reached
        continue;
      }
      descend(index, std::move(name));
    }
    for (auto& l : levels_) close(l);
    return std::move(out_);
  }

 private:
  static void close(Level& l) {
    if (l.dir) ::closedir(l.dir);
    l.dir = nullptr;
  }

  // The path of `name` in the current folder, the buffer left as it was.
  std::string joined(std::string_view name) const {
    std::string p = path_;
    if (p.empty() || p.back() != '/') p += '/';
    p += name;
    return p;
  }

  void append(std::string_view name) {
    if (path_.empty() || path_.back() != '/') path_ += '/';
    path_ += name;
  }

  void record(const struct stat& st, std::string_view path) {
    OwnerCount& c = out_.owners[st.st_uid];
    ++c.items;
    if (S_ISREG(st.st_mode)) c.size += static_cast<uint64_t>(st.st_size);
    if (listed_unless_ && st.st_uid != *listed_unless_ && out_.others.size() < limits_.max_listed)
      out_.others.emplace_back(core::util::repair_utf8(path), st.st_uid);
  }

  // Opens a child folder of levels_[parent] and reads it.
  void descend(size_t parent, std::string name) {
    int fd = ::openat(dirfd(levels_[parent].dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      out_.skipped.add(joined(name), errno);
      return;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_dev != root_dev_) {
      ::close(fd);
      return;
    }
    DIR* d = ::fdopendir(fd);
    if (!d) {
      ::close(fd);
      return;
    }
    append(name);
    levels_.push_back(Level{d, st.st_dev, st.st_ino, std::move(name), path_.size(), {}});
    // Keep the start and the newest folders open.
    size_t n = levels_.size() - 1;
    if (n > kOpenWindow) close(levels_[n - kOpenWindow]);
    read_level();
  }

  // Opens levels_[index] again by name from its nearest open ancestor; each
  // folder on the way must still be the one met before.
  bool reopen(size_t index) {
    size_t j = index;
    while (j > 0 && !levels_[j].dir) --j;
    if (!levels_[j].dir) return false;
    for (size_t k = j + 1; k <= index; ++k) {
      Level& l = levels_[k];
      int fd = ::openat(dirfd(levels_[k - 1].dir), l.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      struct stat st;
      if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_dev != l.dev || st.st_ino != l.ino) {
        if (fd >= 0) ::close(fd);
        return false;
      }
      l.dir = ::fdopendir(fd);
      if (!l.dir) {
        ::close(fd);
        return false;
      }
      // Folders passed on the way are closed again unless they are near the end.
      if (k - 1 > j && k - 1 + kOpenWindow <= index) close(levels_[k - 1]);
    }
    return true;
  }

  // Takes every entry of the top folder; its same-filesystem folders are
  // kept to walk next.
  void read_level() {
    Level& l = levels_.back();
    int fd = dirfd(l.dir);
    while (struct dirent* de = ::readdir(l.dir)) {
      const char* n = de->d_name;
      if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
      if (out_.taken >= limits_.max_entries) {
        stop_ = true;
        break;
      }
      ++out_.taken;
      struct stat st;
      if (::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        out_.skipped.add(joined(n), errno);
        continue;
      }
      size_t len = path_.size();
      bool listing = listed_unless_ && st.st_uid != *listed_unless_ && out_.others.size() < limits_.max_listed;
      if (listing) append(n);
      record(st, path_);
      path_.resize(len);
      if (S_ISDIR(st.st_mode) && st.st_dev == root_dev_) l.subdirs.emplace_back(n);
    }
    std::reverse(l.subdirs.begin(), l.subdirs.end());
  }

  std::string path_;
  std::optional<uint32_t> listed_unless_;
  WalkLimits limits_;
  dev_t root_dev_ = 0;
  std::vector<Level> levels_;
  bool stop_ = false;
  OwnershipWalk out_;
};

}  // namespace

OwnershipWalk walk_owners(const std::string& start, std::optional<uint32_t> listed_unless, const WalkLimits& limits) {
  return Walker(start, listed_unless, limits).run();
}

json owner_row(std::string owner, const OwnerCount& count) {
  return {{"owner", std::move(owner)}, {"items", count.items}, {"size", count.size}};
}

core::Envelope ownership(const Host& host, std::string_view path) {
  auto refuse = [] { return core::envelope::avail(core::envelope::Status::Unsupported, "Choose a folder", nullptr); };
  auto valid = core::util::validate_path(path);
  if (!valid) return refuse();
  struct stat st;
  if (::stat(valid->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return refuse();

  auto names = processes::uid_names(host);
  bool in_home = storage::path_within(path, host.home.native());
  auto walk = walk_owners(std::string(path), in_home ? std::optional<uint32_t>(host.uid) : std::nullopt);

  json by_owner = json::array();
  for (const auto& [uid, count] : walk.owners) {
    auto it = names.find(uid);
    by_owner.push_back(owner_row(it != names.end() ? it->second : std::to_string(uid), count));
  }
  json others = json::array();
  for (auto& [p, uid] : walk.others) {
    auto it = names.find(uid);
    others.push_back({{"path", std::move(p)}, {"owner", it != names.end() ? json(it->second) : json(nullptr)}});
  }
  json data{{"by_owner", std::move(by_owner)}, {"not_owned_by_you", std::move(others)}};
  if (!walk.skipped.empty())
    return core::envelope::avail(core::envelope::Status::Partial, walk.skipped.reason(), std::move(data));
  return core::envelope::ok(std::move(data));
}

}  // namespace occupancy

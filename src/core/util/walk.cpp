#include "core/util/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace core::util {
namespace fs = std::filesystem;

uint64_t walk(const fs::path& start, const WalkOptions& opt,
              const std::function<WalkControl(const WalkEntry&)>& visit) {
  uint64_t count = 0;
  struct Item {
    fs::path path;
    int depth;
  };
  struct stat st;
  bool ok = (opt.follow_start_link ? ::stat(start.c_str(), &st) : ::lstat(start.c_str(), &st)) == 0;
  if (!ok) {
    // A start that cannot be read is still one yielded entry.
    ++count;
    visit(WalkEntry{start, nullptr, 0});
    return count;
  }
  const dev_t root_dev = st.st_dev;
  std::vector<Item> stack;
  auto yield = [&](const fs::path& p, const struct stat* s, int depth) -> WalkControl {
    ++count;
    WalkControl c = visit(WalkEntry{p, s, depth});
    if (opt.max_entries && count >= opt.max_entries) return WalkControl::Stop;
    return c;
  };
  WalkControl c = yield(start, &st, 0);
  if (c == WalkControl::Stop) return count;
  if (c == WalkControl::Continue && S_ISDIR(st.st_mode)) stack.push_back({start, 0});

  std::vector<fs::path> dirs;
  while (!stack.empty()) {
    Item it = std::move(stack.back());
    stack.pop_back();
    DIR* d = ::opendir(it.path.c_str());
    if (!d) continue;
    dirs.clear();
    while (struct dirent* de = ::readdir(d)) {
      const char* n = de->d_name;
      if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
      fs::path child = it.path / n;
      struct stat cs;
      bool cok = ::fstatat(dirfd(d), n, &cs, AT_SYMLINK_NOFOLLOW) == 0;
      WalkControl cc = yield(child, cok ? &cs : nullptr, it.depth + 1);
      if (cc == WalkControl::Stop) {
        ::closedir(d);
        return count;
      }
      if (cc == WalkControl::Continue && cok && S_ISDIR(cs.st_mode) &&
          (!opt.same_filesystem || cs.st_dev == root_dev))
        dirs.push_back(std::move(child));
    }
    ::closedir(d);
    // Reverse so the first entry read is walked first.
    for (auto r = dirs.rbegin(); r != dirs.rend(); ++r) stack.push_back({std::move(*r), it.depth + 1});
  }
  return count;
}

}  // namespace core::util

#include "core/util/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace core::util {

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

constexpr std::string_view kVirtual[] = {"/proc", "/sys", "/dev", "/run"};

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
// Completed listings' entries held ahead of the caller; the read-ahead waits
// beyond this, which bounds its memory.
constexpr uint64_t kBufferedCap = 1u << 18;

// The components of a path, empty ones and "." left out.
template <class F>
void each_component(std::string_view p, F&& f) {
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view c = p.substr(i, j - i);
    if (!c.empty() && c != ".") f(c);
    i = j + 1;
  }
}

bool is_virtual_name(std::string_view n) {
  for (auto v : kVirtual)
    if (v.substr(1) == n) return true;
  return false;
}

WalkType type_of_mode(mode_t m) {
  if (S_ISDIR(m)) return WalkType::Directory;
  if (S_ISLNK(m)) return WalkType::Symlink;
  if (S_ISREG(m)) return WalkType::Regular;
  return WalkType::Other;
}

WalkStat to_walk_stat(const struct stat& s) {
  WalkStat w;
  w.dev = s.st_dev;
  w.ino = s.st_ino;
  w.size = s.st_size < 0 ? 0 : static_cast<uint64_t>(s.st_size);
  w.blocks = s.st_blocks < 0 ? 0 : static_cast<uint64_t>(s.st_blocks);
  w.mtime = s.st_mtim.tv_sec;
  w.atime = s.st_atim.tv_sec;
  w.mode = s.st_mode;
  return w;
}

struct Task;

struct Child {
  std::string name;  // empty for the error that stands for a folder's contents
  WalkStat st;
  bool has_st = false;
  WalkType type = WalkType::Other;
  int err = 0;
  std::shared_ptr<Task> task;  // a subfolder the walk will enter
};

struct Listing {
  std::vector<Child> kids;
  bool failed = false;  // not opened or not read to its end; the error is the last kid
};

// A listed folder's descriptor, kept while subfolders wait to be opened
// relative to it; closed with the last of them.
struct SharedDir {
  UniqueFd fd;
  std::atomic<uint64_t>* held;
  SharedDir(UniqueFd f, std::atomic<uint64_t>* h) : fd(std::move(f)), held(h) { held->fetch_add(1); }
  ~SharedDir() { held->fetch_sub(1); }
};

enum class State : uint8_t { Queued, Running, Done, Dropped };

struct Task {
  std::vector<uint32_t> key;  // position in walk order
  std::shared_ptr<SharedDir> parent;
  std::string name;
  State state = State::Queued;
  Listing listing;
};

struct KeyLess {
  bool operator()(const std::shared_ptr<Task>& a, const std::shared_ptr<Task>& b) const { return a->key < b->key; }
};

void error_kid(Listing& l, int err) {
  Child c;
  c.err = err ? err : EIO;
  l.kids.push_back(std::move(c));
  l.failed = true;
}

void read_entries(int fd, bool metadata, Listing& out) {
  // Allocated on a thread's first listing: a static thread-local array would
  // be zeroed at the start of every thread and of every program run.
  constexpr size_t kBuf = 1 << 16;
  static thread_local std::unique_ptr<char[]> held;
  if (!held) held = std::make_unique_for_overwrite<char[]>(kBuf);  // aligned for dirent64
  char* buf = held.get();
  for (;;) {
    ssize_t n = ::getdents64(fd, buf, kBuf);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_kid(out, errno);
      return;
    }
    if (n == 0) return;
    for (ssize_t off = 0; off < n;) {
      auto* d = reinterpret_cast<struct dirent64*>(buf + off);
      off += d->d_reclen;
      const char* nm = d->d_name;
      if (nm[0] == '.' && (nm[1] == 0 || (nm[1] == '.' && nm[2] == 0))) continue;
      Child c;
      c.name = nm;
      bool known = true;
      switch (d->d_type) {
        case DT_DIR: c.type = WalkType::Directory; break;
        case DT_LNK: c.type = WalkType::Symlink; break;
        case DT_REG: c.type = WalkType::Regular; break;
        case DT_UNKNOWN: known = false; break;
        default: c.type = WalkType::Other;
      }
      if (metadata || !known || c.type == WalkType::Directory) {
        struct stat s;
        if (::fstatat(fd, nm, &s, AT_SYMLINK_NOFOLLOW) == 0) {
          c.st = to_walk_stat(s);
          c.has_st = true;
          c.type = type_of_mode(s.st_mode);
        } else if (!known) {
          c.err = errno ? errno : EIO;
        }
      }
      out.kids.push_back(std::move(c));
    }
  }
}

class Walker {
 public:
  Walker(const WalkOptions& opt, uint64_t root_dev, bool root_is_slash)
      : opt_(opt), root_dev_(root_dev), root_is_slash_(root_is_slash) {
    struct rlimit rl {};
    uint64_t soft = ::getrlimit(RLIMIT_NOFILE, &rl) == 0 ? rl.rlim_cur : 1024;
    fd_cap_ = std::clamp<uint64_t>(soft / 4, 16, 512);
    for (unsigned i = 0; i < opt.threads; ++i) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // fewer helpers; the caller's thread reads what they do not
      }
    }
  }

  ~Walker() {
    {
      std::lock_guard lk(mu_);
      stopping_ = true;
    }
    work_cv_.notify_all();
    for (auto& t : workers_) t.join();
    queue_.clear();
  }

  // The root: read on the caller's thread from its own descriptor.
  std::shared_ptr<Task> root(UniqueFd fd) {
    auto t = std::make_shared<Task>();
    t->state = State::Running;
    Listing l;
    read_entries(fd.get(), opt_.metadata, l);
    std::lock_guard lk(mu_);
    publish(*t, std::move(l), std::move(fd), true);
    return t;
  }

  // Waits for a queued subfolder's listing, reading it here when no helper
  // has taken it yet.
  void obtain(const std::shared_ptr<Task>& t) {
    std::unique_lock lk(mu_);
    if (t->state == State::Queued) {
      queue_.erase(t);
      t->state = State::Running;
      lk.unlock();
      UniqueFd fd;
      Listing l = read_task(*t, fd);
      lk.lock();
      publish(*t, std::move(l), std::move(fd), false);
      lk.unlock();
      work_cv_.notify_all();
      return;
    }
    done_cv_.wait(lk, [&] { return t->state != State::Running; });
  }

  // A listing no longer needed, with every subfolder task below it.
  void drop(const std::shared_ptr<Task>& first) {
    {
      std::lock_guard lk(mu_);
      std::vector<std::shared_ptr<Task>> todo{first};
      while (!todo.empty()) {
        auto t = std::move(todo.back());
        todo.pop_back();
        switch (t->state) {
          case State::Queued:
            queue_.erase(t);
            t->parent.reset();
            break;
          case State::Done:
            buffered_ -= t->listing.kids.size();
            for (auto& c : t->listing.kids)
              if (c.task) todo.push_back(std::move(c.task));
            t->listing.kids.clear();
            break;
          default: break;
        }
        t->state = State::Dropped;
      }
    }
    work_cv_.notify_all();
  }

 private:
  Listing read_task(Task& t, UniqueFd& fd_out) {
    Listing l;
    int fd = ::openat(t.parent->fd.get(), t.name.c_str(), kDirFlags);
    int err = errno;
    t.parent.reset();
    if (fd < 0) {
      error_kid(l, err);
      return l;
    }
    fd_out = UniqueFd(fd);
    read_entries(fd, opt_.metadata, l);
    return l;
  }

  // Under the lock: the listing gets its subfolder tasks and is published.
  void publish(Task& t, Listing&& l, UniqueFd fd, bool is_root) {
    std::shared_ptr<SharedDir> shared;
    for (size_t i = 0; i < l.kids.size(); ++i) {
      Child& c = l.kids[i];
      if (c.err || c.type != WalkType::Directory) continue;
      if (opt_.same_filesystem && c.has_st && c.st.dev != root_dev_) continue;
      if (is_root && opt_.prune_virtual && root_is_slash_ && is_virtual_name(c.name)) continue;
      if (!shared) shared = std::make_shared<SharedDir>(std::move(fd), &held_);
      auto sub = std::make_shared<Task>();
      sub->key.reserve(t.key.size() + 1);
      sub->key = t.key;
      sub->key.push_back(static_cast<uint32_t>(i));
      sub->parent = shared;
      sub->name = c.name;
      c.task = sub;
      if (!workers_.empty()) queue_.insert(std::move(sub));
    }
    t.listing = std::move(l);
    t.state = State::Done;
    buffered_ += t.listing.kids.size();
  }

  void work() {
    for (;;) {
      std::shared_ptr<Task> t;
      {
        std::unique_lock lk(mu_);
        work_cv_.wait(lk, [&] {
          return stopping_ || (!queue_.empty() && buffered_ < kBufferedCap && held_.load() < fd_cap_);
        });
        if (stopping_) return;
        t = *queue_.begin();
        queue_.erase(queue_.begin());
        t->state = State::Running;
      }
      UniqueFd fd;
      Listing l = read_task(*t, fd);
      {
        std::lock_guard lk(mu_);
        if (t->state == State::Running) publish(*t, std::move(l), std::move(fd), false);
      }
      done_cv_.notify_all();
      work_cv_.notify_all();
    }
  }

  const WalkOptions& opt_;
  uint64_t root_dev_;
  bool root_is_slash_;
  uint64_t fd_cap_ = 64;
  std::atomic<uint64_t> held_{0};
  std::mutex mu_;
  std::condition_variable work_cv_, done_cv_;
  std::set<std::shared_ptr<Task>, KeyLess> queue_;
  uint64_t buffered_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

struct Frame {
  std::shared_ptr<Task> task;
  size_t next = 0;
  size_t path_len = 0;
  int depth = 0;
};

uint64_t walk_open(UniqueFd root_fd, int open_err, const struct stat& st, std::string_view start,
                   const WalkOptions& opt, const WalkVisit& visit) {
  uint64_t count = 0;
  auto yield = [&](const WalkEntry& e) {
    ++count;
    WalkControl c = visit(e);
    if (opt.max_entries && count >= opt.max_entries) return WalkControl::Stop;
    return c;
  };
  bool slash = true;
  each_component(start, [&](std::string_view) { slash = false; });

  WalkStat rs = to_walk_stat(st);
  WalkEntry e;
  e.path = start;
  e.type = type_of_mode(st.st_mode);
  e.st = &rs;
  if (e.type != WalkType::Directory) {
    yield(e);
    return count;
  }

  Walker w(opt, st.st_dev, slash);
  std::shared_ptr<Task> root;
  if (root_fd) {
    root = w.root(std::move(root_fd));
    if (!root->listing.failed) e.listed = static_cast<int64_t>(root->listing.kids.size());
  }
  WalkControl ctl = yield(e);
  if (ctl != WalkControl::Continue) return count;
  if (!root) {
    WalkEntry err;
    err.path = start;
    err.depth = 1;
    err.error = open_err ? open_err : EIO;
    yield(err);
    return count;
  }

  std::string path(start);
  std::vector<Frame> stack;
  stack.push_back({std::move(root), 0, path.size(), 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    auto& kids = f.task->listing.kids;
    if (f.next == kids.size()) {
      w.drop(f.task);
      stack.pop_back();
      continue;
    }
    Child& c = kids[f.next++];
    const int depth = f.depth + 1;
    path.resize(f.path_len);
    if (!c.name.empty()) {
      if (path.empty() || path.back() != '/') path += '/';
      path += c.name;
    }
    WalkEntry ce;
    ce.path = path;
    ce.depth = depth;
    if (c.err) {
      ce.error = c.err;
      if (yield(ce) == WalkControl::Stop) break;
      continue;
    }
    if (opt.prune_virtual && slash && f.depth == 0 && c.type == WalkType::Directory && is_virtual_name(c.name))
      continue;
    ce.type = c.type;
    ce.st = c.has_st ? &c.st : nullptr;
    std::shared_ptr<Task> sub = std::move(c.task);
    if (sub) {
      w.obtain(sub);
      if (!sub->listing.failed) ce.listed = static_cast<int64_t>(sub->listing.kids.size());
    }
    ctl = yield(ce);
    if (ctl == WalkControl::Stop) break;
    if (!sub) continue;
    if (ctl == WalkControl::SkipChildren) {
      w.drop(sub);
      continue;
    }
    stack.push_back({std::move(sub), 0, path.size(), depth});
  }
  stack.clear();
  return count;
}

}  // namespace

uint64_t walk(std::string_view start, const WalkOptions& opt, const WalkVisit& visit) {
  if (opt.prune_virtual && is_virtual_root(start)) return 0;
  std::string s(start);
  struct stat st;
  int flags = opt.follow_start_link ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::fstatat(AT_FDCWD, s.c_str(), &st, flags) != 0) {
    WalkEntry e;
    e.path = start;
    e.error = errno ? errno : EIO;
    visit(e);
    return 1;
  }
  UniqueFd fd;
  int err = 0;
  if (S_ISDIR(st.st_mode)) {
    fd = UniqueFd(::open(s.c_str(), kDirFlags & ~(opt.follow_start_link ? O_NOFOLLOW : 0)));
    err = errno;
    // The folder walked is the one opened.
    if (fd && ::fstat(fd.get(), &st) != 0) fd = UniqueFd();
  }
  return walk_open(std::move(fd), err, st, start, opt, visit);
}

uint64_t walk_fd(int start_fd, std::string_view start, const WalkOptions& opt, const WalkVisit& visit) {
  if (opt.prune_virtual && is_virtual_root(start)) return 0;
  struct stat st;
  if (::fstat(start_fd, &st) != 0) {
    WalkEntry e;
    e.path = start;
    e.error = errno ? errno : EIO;
    visit(e);
    return 1;
  }
  // A fresh open of the same folder: its reading position is our own.
  UniqueFd fd(S_ISDIR(st.st_mode) ? ::openat(start_fd, ".", kDirFlags) : -1);
  int err = errno;
  return walk_open(std::move(fd), err, st, start, opt, visit);
}

std::span<const std::string_view> virtual_roots() { return kVirtual; }

bool is_virtual_root(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  int n = 0;
  bool hit = false;
  each_component(path, [&](std::string_view c) {
    if (n++ == 0) hit = is_virtual_name(c);
  });
  return n == 1 && hit;
}

bool under_virtual_root(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  bool first = true, hit = false;
  each_component(path, [&](std::string_view c) {
    if (first) hit = is_virtual_name(c);
    first = false;
  });
  return hit;
}

namespace {
bool kernel_first_component(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  bool first = true, hit = false;
  each_component(path, [&](std::string_view c) {
    if (first) hit = c == "proc" || c == "sys" || c == "dev";
    first = false;
  });
  return hit;
}
}  // namespace

bool in_kernel_folders(std::string_view path) {
  if (kernel_first_component(path)) return true;
  char buf[PATH_MAX];
  const std::string p(path);
  return ::realpath(p.c_str(), buf) != nullptr && kernel_first_component(buf);
}

bool fd_in_kernel_folders(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case SECURITYFS_MAGIC:
    case TRACEFS_MAGIC:
      return true;
    default:
      break;
  }
  char buf[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return false;  // no /proc to ask: the file system type has told
  return kernel_first_component(std::string_view(buf, static_cast<size_t>(n)));
}

}  // namespace core::util

#include "modules/files/entry.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <memory>
#include <span>
#include <stop_token>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/json_stream.hpp"
#include "core/util/collections.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "core/util/walk.hpp"
#include "core/util/walk_skips.hpp"
#include "modules/mod.hpp"
#include "modules/processes/table.hpp"
#include "modules/storage/usage.hpp"

namespace files {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr auto kToolTimeout = std::chrono::seconds(30);

int64_t secs(const struct timespec& t) { return t.tv_sec < 0 ? 0 : static_cast<int64_t>(t.tv_sec); }

std::string perm_text(mode_t mode) {
  std::string p = S_ISDIR(mode) ? "d" : "-";
  static constexpr char kLetters[] = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i) p += (mode & (1u << (8 - i))) ? kLetters[i] : '-';
  return p;
}

std::string last_component(const fs::path& path) {
  const std::string& s = path.native();
  size_t end = s.size();
  while (end > 0 && s[end - 1] == '/') --end;
  if (end == 0) return "/";
  size_t start = s.rfind('/', end - 1);
  start = start == std::string::npos ? 0 : start + 1;
  return core::util::repair_utf8(std::string_view(s).substr(start, end - start));
}

std::optional<std::string> read_link(const fs::path& path) {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
  if (n < 0) return std::nullopt;
  buf.resize(static_cast<size_t>(n));
  return core::util::repair_utf8(std::move(buf));
}

// `name` is the last component of `path`, already repaired.
json entry_from_stat(const fs::path& path, std::string name, const struct stat& st, const NameMap& names) {
  const bool symlink = S_ISLNK(st.st_mode);
  bool target_dir = false;
  if (symlink) {
    struct stat t;
    target_dir = ::stat(path.c_str(), &t) == 0 && S_ISDIR(t.st_mode);
  }
  // Members go in in ascending key order, each placed at the end: a listing
  // of a big folder builds hundreds of thousands of these.
  json::object_t e;
  auto put = [&e](std::string_view key, json value) { e.emplace_hint(e.end(), key, std::move(value)); };
  auto ext = extension(name);
  auto owner = names.find(st.st_uid);
  const bool hidden = !name.empty() && name[0] == '.';
  put("accessed", secs(st.st_atim));
  put("dir", S_ISDIR(st.st_mode) || (symlink && target_dir));
  put("ext", ext ? json(std::move(*ext)) : json(nullptr));
  put("group", static_cast<uint32_t>(st.st_gid));
  put("hidden", hidden);
  if (symlink) {
    auto target = read_link(path);
    put("link_target", target ? json(std::move(*target)) : json(nullptr));
  } else {
    put("link_target", nullptr);
  }
  put("mode", fmt::format("{:o}", st.st_mode & 0777));
  put("modified", secs(st.st_mtim));
  put("name", std::move(name));
  put("owner", owner != names.end() ? owner->second : std::to_string(st.st_uid));
  put("path", core::util::repair_utf8(std::string_view(path.native())));
  put("perm", perm_text(st.st_mode));
  put("size", static_cast<uint64_t>(st.st_size));
  put("symlink", symlink);
  put("writable_here", !core::util::is_protected_path(path));
  return json(std::move(e));
}

bool in_home(const fs::path& path) {
  fs::path home = core::util::home_dir();
  if (home.empty()) return false;
  auto h = home.begin();
  auto p = path.begin();
  for (; h != home.end(); ++h, ++p) {
    if (h->empty()) continue;  // a trailing "/" of the home folder
    if (p == path.end() || *p != *h) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> extension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return core::util::lower_utf8(core::util::repair_utf8(name.substr(dot + 1)));
}

std::optional<json> file_entry(const fs::path& path, const NameMap& names) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return entry_from_stat(path, last_component(path), st, names);
}

namespace {

// The names of a listing, one after another in blocks that never move: a
// row holds where its name lies, so a folder of 300,000 entries costs no
// allocation of its own per entry.
class NameArena {
 public:
  // Where a copy of `s` now lies; the copy is followed by a NUL, so it can
  // be handed to the system as it is.
  uint32_t add(std::string_view s) {
    if (blocks_.empty() || used_ + s.size() + 1 > kBlock) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
      used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    std::memcpy(at, s.data(), s.size());
    at[s.size()] = '\0';
    const auto offset = static_cast<uint32_t>((blocks_.size() - 1) * kBlock + used_);
    used_ += s.size() + 1;
    return offset;
  }
  const char* c_str(uint32_t offset) const { return blocks_[offset / kBlock].get() + offset % kBlock; }

 private:
  // Far above the longest name a folder may hold, lowered or not.
  static constexpr size_t kBlock = 1 << 18;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;
};

// One entry as the folder told it. What only the entry itself tells (size,
// times, owner, mode) is read when its row is wanted, into Meta.
struct Row {
  uint32_t name_at = 0;
  uint32_t key_at = 0;  // once `keyed`
  uint16_t name_len = 0;
  uint16_t key_len = 0;
  uint16_t ascii = 0;   // how many of the name's first bytes are ASCII
  bool dir = false;     // a folder, or a link to one
  bool keyed = false;   // its lowered name is made (a name of ASCII only needs none)
  bool looked = false;  // its Meta is read
  bool gone = false;    // could not be read when the folder was: not listed
  bool plain() const { return ascii == name_len; }
};

// Left uninitialised on purpose: a row's is written when it is looked at,
// and the pages of rows nobody looks at are never touched.
struct Meta {
  uint64_t size;
  int64_t accessed, modified;
  uint32_t uid, gid, mode;
  bool link_read;
};

struct Listing {
  NameArena names;
  NameArena keys;                    // lowered names, made as a sort needs them
  std::vector<Row> rows;             // in the folder's order; never grows once read
  std::unique_ptr<Meta[]> meta;      // one a row, made at the first look
  std::map<uint32_t, std::string> links;  // a link's target, as read, by row
  core::util::WalkSkips skips;
  std::mutex looking;                // over meta, links, keys, `looked` and skips once read

  std::string_view name(const Row& r) const { return {names.c_str(r.name_at), r.name_len}; }
  // The name as it is ordered: lowered, repaired. A name of ASCII only is its
  // own key, its letters lowered as compared.
  std::string_view key(Row& r) {
    if (r.plain()) return name(r);
    if (!r.keyed) {
      const std::string lowered = core::util::lower_utf8(core::util::repair_utf8(name(r)));
      r.key_at = keys.add(lowered);
      r.key_len = static_cast<uint16_t>(lowered.size());
      r.keyed = true;
    }
    return {keys.c_str(r.key_at), r.key_len};
  }
  Meta& meta_of(uint32_t i) {
    if (!meta) meta = std::make_unique_for_overwrite<Meta[]>(rows.size());
    return meta[i];
  }
};

constexpr unsigned kStatxWanted = STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_SIZE | STATX_ATIME |
                                  STATX_MTIME;

int64_t secs(const struct statx_timestamp& t) { return t.tv_sec < 0 ? 0 : static_cast<int64_t>(t.tv_sec); }

// What one look at an entry found.
struct Looked {
  Meta meta{};
  bool dir = false;
  std::string link;  // a link's target, when meta.link_read
};

// The entry's own metadata (a link's target only for "dir"); the error
// number when it cannot be read.
int look(int dir_fd, const char* raw, Looked& out) {
  struct statx sx;
  if (::statx(dir_fd, raw, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatxWanted, &sx) != 0) return errno;
  Meta& m = out.meta;
  m.size = sx.stx_size;
  m.accessed = secs(sx.stx_atime);
  m.modified = secs(sx.stx_mtime);
  m.uid = sx.stx_uid;
  m.gid = sx.stx_gid;
  m.mode = sx.stx_mode;
  m.link_read = false;
  out.dir = S_ISDIR(sx.stx_mode);
  if (S_ISLNK(sx.stx_mode)) {
    struct stat t;
    out.dir = ::fstatat(dir_fd, raw, &t, 0) == 0 && S_ISDIR(t.st_mode);
    char target[4096];
    const ssize_t len = ::readlinkat(dir_fd, raw, target, sizeof target);
    m.link_read = len >= 0;
    if (m.link_read) out.link.assign(target, static_cast<size_t>(len));
  }
  return 0;
}

// Keeps what a look found for row i; the listing's lock is held.
void keep(Listing& listing, uint32_t i, Looked&& found) {
  listing.meta_of(i) = found.meta;
  Row& r = listing.rows[i];
  r.dir = found.dir;
  r.looked = true;
  if (found.meta.link_read) listing.links[i] = std::move(found.link);
}

// Byte order of two keys with ASCII letters lowered: the order of the keys
// lower_utf8 gives.
int key_compare(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y) {
      if (static_cast<unsigned>(x - 'A') < 26u) x = static_cast<unsigned char>(x + ('a' - 'A'));
      if (static_cast<unsigned>(y - 'A') < 26u) y = static_cast<unsigned char>(y + ('a' - 'A'));
      if (x != y) return x < y ? -1 : 1;
    }
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Two rows by their keys. Lowering leaves a name's ASCII start as ASCII
// lowers it, so most pairs part there and no key needs making: a big
// folder's first window lowers only the few names that reach that far.
int name_compare(Listing& listing, Row& a, Row& b) {
  const size_t n = std::min(a.ascii, b.ascii);
  if (int c = key_compare(listing.name(a).substr(0, n), listing.name(b).substr(0, n)); c != 0 ||
      (a.plain() && b.plain()))
    return c != 0 ? c : a.name_len < b.name_len ? -1 : a.name_len > b.name_len ? 1 : 0;
  return key_compare(listing.key(a).substr(n), listing.key(b).substr(n));
}

// The names of the open folder straight from getdents64. Without
// `names_only` each entry is looked at with statx beside the folder's
// descriptor; with it, only an entry whose type the folder does not tell (a
// link, or a file system that tells none), for its place among the folders.
// An entry gone in between is left out quietly; one that cannot be read is
// left out and named.
void gather(int dir_fd, const std::string& base, bool hidden, Listing& out, bool names_only = false) {
  // Allocated on a thread's first listing: a static thread-local array would
  // be zeroed at the start of every thread and of every program run.
  constexpr size_t kBuf = 1 << 16;
  static thread_local std::unique_ptr<char[]> held;
  if (!held) held = std::make_unique_for_overwrite<char[]>(kBuf);  // aligned for dirent64
  char* const buf = held.get();
  std::vector<uint32_t> untold;
  for (;;) {
    const long n = ::syscall(SYS_getdents64, dir_fd, buf, kBuf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      out.skips.add(base, errno);
      break;
    }
    for (long at = 0; at < n;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buf + at);
      at += d->d_reclen;
      const char* raw = d->d_name;
      if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0))) continue;
      if (!hidden && raw[0] == '.') continue;
      const std::string_view name(raw);
      Row r;
      r.dir = d->d_type == DT_DIR;
      r.name_at = out.names.add(name);
      r.name_len = static_cast<uint16_t>(name.size());
      r.ascii = static_cast<uint16_t>(
          std::find_if(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) -
          name.begin());
      if (!names_only || d->d_type == DT_UNKNOWN || d->d_type == DT_LNK)
        untold.push_back(static_cast<uint32_t>(out.rows.size()));
      out.rows.push_back(r);
    }
  }
  Looked found;
  for (uint32_t i : untold) {
    Row& r = out.rows[i];
    if (int err = look(dir_fd, out.names.c_str(r.name_at), found); err != 0) {
      r.gone = true;
      if (err != ENOENT) out.skips.add(base + std::string(out.name(r)), err);
      continue;
    }
    r.dir = found.dir;
    // Only a whole listing keeps what it read of every entry: a window's
    // rows are looked at again when shown.
    if (!names_only) keep(out, i, std::move(found));
  }
}

// Looks at the rows not looked at yet among `which` (indices of rows). A row
// gone meanwhile keeps what the read told; one that cannot be read is named.
void look_at(const std::string& folder, Listing& listing, std::span<const uint32_t> which) {
  std::lock_guard lock(listing.looking);
  const std::string base = folder.back() == '/' ? folder : folder + "/";
  const auto todo = std::find_if(which.begin(), which.end(), [&](uint32_t i) { return !listing.rows[i].looked; });
  if (todo == which.end()) return;
  which = which.subspan(static_cast<size_t>(todo - which.begin()));
  core::util::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    listing.skips.add(base, errno);
    // Gone meanwhile: the rows keep what the read told, and nothing else.
    for (uint32_t i : which) {
      if (listing.rows[i].looked) continue;
      listing.meta_of(i) = Meta{};
      listing.rows[i].looked = true;
    }
    return;
  }
  if (!listing.meta) listing.meta_of(0);
  // A sort of a big folder looks at every row: a few threads share them,
  // each writing the meta of rows of its own part; the links and failures
  // are kept after.
  constexpr size_t kPerThread = 2048;
  constexpr size_t kMostThreads = 4;
  const size_t parts = std::clamp<size_t>(which.size() / kPerThread, 1, kMostThreads);
  std::vector<std::vector<std::pair<uint32_t, int>>> failed(parts);
  std::vector<std::vector<std::pair<uint32_t, std::string>>> links(parts);
  auto look_part = [&](size_t part) {
    const size_t from = which.size() * part / parts, to = which.size() * (part + 1) / parts;
    Looked found;
    for (size_t k = from; k < to; ++k) {
      const uint32_t i = which[k];
      Row& r = listing.rows[i];
      if (r.looked) continue;
      if (int err = look(fd.get(), listing.names.c_str(r.name_at), found); err != 0) {
        listing.meta[i] = Meta{};
        r.looked = true;
        failed[part].emplace_back(i, err);
        continue;
      }
      listing.meta[i] = found.meta;
      r.dir = found.dir;
      r.looked = true;
      if (found.meta.link_read) links[part].emplace_back(i, std::move(found.link));
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (size_t part = 1; part < parts; ++part) helpers.emplace_back(look_part, part);
    look_part(0);
  }
  for (auto& part : links)
    for (auto& [i, target] : part) listing.links[i] = std::move(target);
  for (const auto& part : failed)
    for (const auto& [i, err] : part)
      if (err != ENOENT) listing.skips.add(base + std::string(listing.name(listing.rows[i])), err);
}

char* octal_mode(char* p, uint32_t mode) {
  // As {:o}: no leading zeros.
  mode &= 0777;
  char t[3];
  int n = 0;
  do {
    t[n++] = static_cast<char>('0' + (mode & 7));
    mode >>= 3;
  } while (mode);
  while (n) *p++ = t[--n];
  return p;
}

// One entry with the members of entry_from_stat, in the same order.
void write_entry(core::json_stream::Writer& w, const Listing& listing, uint32_t i, std::string& path,
                 size_t base_len, bool base_utf8, const NameMap& names) {
  const Row& g = listing.rows[i];
  const Meta& m = listing.meta[i];
  const std::string_view raw = listing.name(g);
  const bool name_utf8 = g.plain() || core::util::is_valid_utf8(raw);
  const std::string repaired = name_utf8 ? std::string() : core::util::repair_utf8(raw);
  const std::string_view name = name_utf8 ? raw : std::string_view(repaired);
  path.resize(base_len);
  path += raw;
  const bool symlink = S_ISLNK(m.mode);
  w.begin_object();
  w.member("accessed", m.accessed);
  w.member("dir", g.dir);
  w.key("ext");
  if (auto ext = extension(name)) w.string(*ext);
  else w.null();
  w.member("group", m.gid);
  w.member("hidden", !name.empty() && name[0] == '.');
  w.key("link_target");
  if (auto link = listing.links.find(i); symlink && link != listing.links.end())
    w.string(core::util::repair_utf8(std::string_view(link->second)));
  else w.null();
  char mode[4];
  w.member("mode", std::string_view(mode, static_cast<size_t>(octal_mode(mode, m.mode) - mode)));
  w.member("modified", m.modified);
  w.member("name", name);
  w.key("owner");
  if (auto owner = names.find(m.uid); owner != names.end()) w.string(owner->second);
  else w.string(std::to_string(m.uid));
  w.key("path");
  if (base_utf8 && name_utf8) w.string(path);
  else w.string(core::util::repair_utf8(std::string_view(path)));
  w.member("perm", perm_text(m.mode));
  w.member("size", m.size);
  w.member("symlink", symlink);
  w.member("writable_here", !core::util::is_protected_path_text(path));
  w.end_object();
}

core::json_stream::Streamed whole(core::Envelope&& reply) { return {std::move(reply.value), {}, {}}; }

}  // namespace

namespace {

// The folder read once: its rows, or the refusal to answer with.
struct Read {
  std::shared_ptr<Listing> listing;
  std::optional<core::Envelope> refused;
};

Read read_folder(const std::string& folder, bool hidden, bool names_only = false) {
  auto valid = core::util::validate_path(folder);
  if (!valid) return {nullptr, modules::avail(modules::Status::Unsupported, valid.error().message, nullptr)};
  core::util::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    const int err = errno;
    if (err == EACCES || err == EPERM)
      return {nullptr, modules::avail(modules::Status::PermissionRequired,
                                      fmt::format("You do not have permission to read {}. Protected system folders "
                                                  "are not opened with elevated rights from the file browser.",
                                                  folder),
                                      nullptr)};
    return {nullptr, modules::avail(modules::Status::Unsupported, std::strerror(err), nullptr)};
  }
  auto listing = std::make_shared<Listing>();
  gather(fd.get(), folder.back() == '/' ? folder : folder + "/", hidden, *listing, names_only);
  return {std::move(listing), std::nullopt};
}

// The rows of a listing in an order: folders first, then the order asked
// (reversed for desc), then the lower-cased name (reversed too when the name
// is the order asked); equal rows keep the folder's order. `sorted` of them
// are in place: a first window needs only its own rows ahead of the rest.
struct Order {
  std::vector<uint32_t> rows;
  size_t sorted = 0;
};

void sort_order(Listing& listing, ListSort sort, bool desc, Order& order, size_t wanted) {
  auto& rows = listing.rows;
  const Meta* meta = listing.meta.get();
  const bool by_name = sort == ListSort::name;
  auto less = [&](uint32_t x, uint32_t y) {
    Row& a = rows[x];
    Row& b = rows[y];
    if (a.dir != b.dir) return a.dir;
    if (!by_name) {
      const uint32_t lo = desc ? y : x, hi = desc ? x : y;
      const Row& lo_row = rows[lo];
      // A folder's own length says nothing of what it holds: folders keep the name order.
      if (sort == ListSort::size) {
        if (!lo_row.dir && meta[lo].size < meta[hi].size) return true;
        if (!rows[hi].dir && meta[hi].size < meta[lo].size) return false;
      } else {
        if (meta[lo].modified < meta[hi].modified) return true;
        if (meta[hi].modified < meta[lo].modified) return false;
      }
    }
    const int c = name_compare(listing, a, b);
    if (c != 0) return by_name && desc ? c > 0 : c < 0;
    return x < y;
  };
  const size_t n = order.rows.size();
  wanted = std::min(wanted, n);
  // A small first window of a big folder is picked out, not sorted with
  // everything behind it; any later window sorts the whole.
  if (wanted * 16 < n) {
    std::partial_sort(order.rows.begin(), order.rows.begin() + static_cast<ptrdiff_t>(wanted), order.rows.end(), less);
    order.sorted = wanted;
  } else {
    std::sort(order.rows.begin(), order.rows.end(), less);
    order.sorted = n;
  }
}

// Every row still there, in the folder's order.
Order listed_rows(const Listing& listing) {
  Order order;
  order.rows.reserve(listing.rows.size());
  for (uint32_t i = 0; i < listing.rows.size(); ++i)
    if (!listing.rows[i].gone) order.rows.push_back(i);
  return order;
}

json parent_of(const std::string& folder) {
  if (last_component(fs::path(folder)) == "/") return nullptr;
  std::string s = folder;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  size_t cut = s.rfind('/');
  return cut == 0 ? std::string("/") : s.substr(0, cut);
}

// The members every listing reply has beside its rows.
json listing_head(const core::Host& host, const std::string& folder) {
  auto space = storage::space_of(host, folder);
  return json{{"path", folder},
              {"parent", parent_of(folder)},
              {"entries", json::array()},
              {"protected", core::util::is_protected_path(fs::path(folder))},
              {"free", space ? json(space->available) : json(nullptr)},
              {"total", space ? json(space->total) : json(nullptr)}};
}

core::Envelope answer(const Listing& listing, json data) {
  // Everything is read before the first byte goes out, so a listing that
  // came up short says so in the availability written ahead of the rows.
  return listing.skips.empty() ? modules::ok(std::move(data))
                               : modules::avail(modules::Status::Partial, listing.skips.reason(), std::move(data));
}

// Where the folder stands now: any entry added, removed or renamed in it
// changes its modification time.
std::string folder_identity(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return {};
  return fmt::format("{}.{}.{}.{}", st.st_dev, st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// One read of a folder, with the orders asked of it so far.
struct Kept {
  std::string folder;
  bool hidden = false;
  std::string identity;
  std::chrono::steady_clock::time_point read_at;
  std::shared_ptr<Listing> listing;
  std::map<std::pair<ListSort, bool>, std::shared_ptr<const Order>> orders;
};

// A scroll through a big folder asks a window at a time: the folder is read
// once for all of them, and read again once it is a few seconds old or has
// changed. A handful of folders are kept (the tabs of the file browser).
constexpr auto kKeepFor = std::chrono::seconds(10);
constexpr size_t kKeptFolders = 4;
std::mutex g_kept_mutex;
std::deque<Kept> g_kept;
std::atomic<bool> g_look_ahead{true};

}  // namespace

std::optional<ListSort> list_sort(std::string_view key) {
  if (key == "name") return ListSort::name;
  if (key == "size") return ListSort::size;
  if (key == "modified") return ListSort::modified;
  return std::nullopt;
}

void look_ahead(bool on) { g_look_ahead = on; }

core::json_stream::Streamed list_rows(const core::Host& host, std::string_view path, bool hidden) {
  const std::string folder(path);
  Read read = read_folder(folder, hidden);
  if (read.refused) return whole(std::move(*read.refused));
  auto listing = read.listing;
  auto order = std::make_shared<Order>(listed_rows(*listing));
  sort_order(*listing, ListSort::name, false, *order, order->rows.size());
  core::Envelope head = answer(*listing, listing_head(host, folder));
  std::string base = folder.back() == '/' ? folder : folder + "/";
  // The host outlives the reply: its rows are written before the query returns.
  auto rows = [&host, listing, order, base = std::move(base)](core::json_stream::Writer& w) {
    const NameMap names = processes::uid_names(host);
    const bool base_utf8 = core::util::is_valid_utf8(base);
    std::string scratch = base;
    for (uint32_t i : order->rows) write_entry(w, *listing, i, scratch, base.size(), base_utf8, names);
  };
  return {std::move(head.value), {"data", "entries"}, std::move(rows)};
}

namespace {
core::Envelope window_reply(const core::Host& host, const std::string& folder, Listing& listing,
                            const std::vector<uint32_t>& order, size_t first, size_t last, const ListWindow& window,
                            const NameMap& names);

// Whether the folder as it stands now (its identity) is read for the first
// time: the page's refresh of a folder that did not change looks again at
// its window only.
bool first_read_since_change(const std::string& identity) {
  static std::mutex lock;
  static std::deque<std::string> seen;
  if (identity.empty()) return false;
  std::lock_guard g(lock);
  if (std::find(seen.begin(), seen.end(), identity) != seen.end()) return false;
  if (seen.size() >= kKeptFolders) seen.pop_front();
  seen.push_back(identity);
  return true;
}

// Looks at every row of the listing on a thread of its own, at a low
// priority (the page is drawing the first window meanwhile), a slice at a
// time and without the listing's lock: that is taken only to keep what a
// slice found for the rows nobody looked at meanwhile, so a window or a
// sort asked meanwhile never waits on this thread. A row that cannot be
// looked at is left to the window that shows it, which names it. The look
// ends once nobody else holds the listing (the kept folders dropped it),
// and when asked to stop.
constexpr uint32_t kLookSlice = 512;
void look_in_background(const std::string& folder, const std::shared_ptr<Listing>& listing, std::stop_token stop) {
  // A low share of the processor rather than none: on a busy machine an
  // idle-class thread may not run before the sort it works for is asked.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
  core::util::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return;
  const auto n = static_cast<uint32_t>(listing->rows.size());
  std::vector<std::pair<Looked, int>> found(kLookSlice);
  for (uint32_t at = 0; at < n; at += kLookSlice) {
    if (listing.use_count() == 1) return;
    const uint32_t end = std::min(n, at + kLookSlice);
    // The names never change once read: only what is looked at after them does.
    for (uint32_t i = at; i < end; ++i) {
      if (stop.stop_requested()) return;
      auto& [seen, err] = found[i - at];
      err = listing->rows[i].gone ? ENOENT : look(fd.get(), listing->names.c_str(listing->rows[i].name_at), seen);
    }
    std::lock_guard lock(listing->looking);
    for (uint32_t i = at; i < end; ++i) {
      auto& [seen, err] = found[i - at];
      if (listing->rows[i].looked || err != 0) continue;
      keep(*listing, i, std::move(seen));
    }
  }
}

// The looks under way. Each is stopped and joined before the program's
// statics go, and by forget_kept_listings(); a forked child that exits
// leaves its parent's looks alone (they are not its threads).
class Looks {
 public:
  Looks() = default;
  Looks(const Looks&) = delete;
  Looks& operator=(const Looks&) = delete;
  ~Looks() { stop_all(); }

  void start(std::string folder, std::shared_ptr<Listing> listing) {
    std::lock_guard lock(mutex_);
    std::erase_if(running_, [](const Look& l) { return l.done.load(); });
    Look& look = running_.emplace_back();
    look.thread = std::jthread([&done = look.done, folder = std::move(folder),
                                listing = std::move(listing)](std::stop_token stop) mutable {
      look_in_background(folder, listing, std::move(stop));
      listing.reset();
      done = true;
    });
  }

  void stop_all() {
    std::list<Look> ending;
    {
      std::lock_guard lock(mutex_);
      ending.swap(running_);
    }
    for (Look& l : ending)
      if (l.pid != ::getpid()) l.thread.detach();
    // Each jthread asks its look to stop and joins it as it goes.
  }

 private:
  struct Look {
    pid_t pid = ::getpid();
    std::atomic<bool> done{false};
    std::jthread thread;
  };
  std::mutex mutex_;
  std::list<Look> running_;  // never moved: each thread sets its own `done`
};
Looks g_looks;
}  // namespace

core::Envelope list_window(const core::Host& host, std::string_view path, bool hidden, const ListWindow& window) {
  const std::string folder(path);
  if (auto valid = core::util::validate_path(folder); !valid)
    return modules::avail(modules::Status::Unsupported, valid.error().message, nullptr);
  const auto now = std::chrono::steady_clock::now();
  const std::string identity = folder_identity(folder);
  std::shared_ptr<Listing> listing;
  std::shared_ptr<const Order> order;
  {
    std::lock_guard lock(g_kept_mutex);
    std::erase_if(g_kept, [&](const Kept& k) { return now - k.read_at >= kKeepFor; });
    for (auto& k : g_kept)
      if (k.folder == folder && k.hidden == hidden && !identity.empty() && k.identity == identity) {
        listing = k.listing;
        if (auto it = k.orders.find({window.sort, window.desc}); it != k.orders.end()) order = it->second;
        break;
      }
  }
  const bool fresh = !listing;
  if (fresh) {
    // In name order only the rows of the window need more than their names.
    Read read = read_folder(folder, hidden, true);
    if (read.refused) return std::move(*read.refused);
    listing = read.listing;
  }
  if (!order && window.sort != ListSort::name) {
    const Order all = listed_rows(*listing);
    look_at(folder, *listing, all.rows);
  }
  const uint64_t n = listing->rows.size();
  const auto wanted = static_cast<size_t>(window.offset >= n ? n : std::min(n, window.offset + std::min(window.limit, n)));
  if (!order || order->sorted < std::min(wanted, order->rows.size())) {
    auto sorted = std::make_shared<Order>(order ? *order : listed_rows(*listing));
    {
      // The rows' members may be being written by the look in the background.
      std::lock_guard looking(listing->looking);
      sort_order(*listing, window.sort, window.desc, *sorted, order ? sorted->rows.size() : wanted);
    }
    order = sorted;
    std::lock_guard lock(g_kept_mutex);
    auto it = std::find_if(g_kept.begin(), g_kept.end(), [&](const Kept& k) { return k.listing == listing; });
    if (it == g_kept.end() && !identity.empty()) {
      if (g_kept.size() >= kKeptFolders) g_kept.pop_front();
      g_kept.push_back(Kept{folder, hidden, identity, now, listing, {}});
      it = std::prev(g_kept.end());
    }
    if (it != g_kept.end()) it->orders[{window.sort, window.desc}] = order;
  }
  const NameMap names = processes::uid_names(host);
  const size_t count = order->rows.size();
  const size_t first = std::min<uint64_t>(window.offset, count);
  const size_t last = first + std::min<uint64_t>(window.limit, count - first);
  look_at(folder, *listing, std::span<const uint32_t>(order->rows).subspan(first, last - first));
  core::Envelope reply = window_reply(host, folder, *listing, order->rows, first, last, window, names);
  // A big folder is scrolled or sorted once its first window is on screen:
  // the rest is looked at meanwhile, so neither waits on every entry's stat.
  // A process that answers one query and ends would throw that away.
  if (fresh && g_look_ahead && window.sort == ListSort::name && count > last - first &&
      first_read_since_change(identity))
    g_looks.start(folder, listing);
  return reply;
}

namespace {
core::Envelope window_reply(const core::Host& host, const std::string& folder, Listing& listing,
                            const std::vector<uint32_t>& order, size_t first, size_t last, const ListWindow& window,
                            const NameMap& names) {
  std::lock_guard looked(listing.looking);
  const size_t count = order.size();
  json::array_t rows;
  rows.reserve(last - first);
  for (size_t i = first; i < last; ++i) {
    const uint32_t at = order[i];
    const Row& g = listing.rows[at];
    const Meta& m = listing.meta[at];
    const bool symlink = S_ISLNK(m.mode);
    auto owner = names.find(m.uid);
    json::object_t r;
    auto put = [&r](std::string_view key, json value) { r.emplace_hint(r.end(), key, std::move(value)); };
    put("dir", g.dir);
    if (symlink) {
      auto link = listing.links.find(at);
      put("link_target", link != listing.links.end() ? json(core::util::repair_utf8(std::string_view(link->second)))
                                                     : json(nullptr));
    }
    put("modified", m.modified);
    put("name", core::util::repair_utf8(listing.name(g)));
    put("owner", owner != names.end() ? owner->second : std::to_string(m.uid));
    put("perm", perm_text(m.mode));
    put("size", m.size);
    put("symlink", symlink);
    rows.emplace_back(std::move(r));
  }
  json data = listing_head(host, folder);
  data["entries"] = std::move(rows);
  data["offset"] = first;
  data["count"] = count;
  data["sort"] = window.sort == ListSort::size ? "size" : window.sort == ListSort::modified ? "modified" : "name";
  data["desc"] = window.desc;
  return answer(listing, std::move(data));
}
}  // namespace

void forget_kept_listings() {
  {
    std::lock_guard lock(g_kept_mutex);
    g_kept.clear();
  }
  g_looks.stop_all();
}

core::Envelope list(const core::Host& host, std::string_view path, bool hidden) {
  return {core::json_stream::to_value(list_rows(host, path, hidden))};
}

std::optional<std::string> usr_alias(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kPairs[] = {
      {"/usr/bin/", "/bin/"}, {"/usr/sbin/", "/sbin/"}, {"/usr/lib/", "/lib/"}};
  for (auto [usr, top] : kPairs) {
    if (path.starts_with(usr)) return std::string(top) + std::string(path.substr(usr.size()));
    if (path.starts_with(top)) return std::string(usr) + std::string(path.substr(top.size()));
  }
  return std::nullopt;
}

std::optional<std::string> package_from_search(std::string_view output) {
  for (auto line : core::util::split_lines(output)) {
    if (line.starts_with("diversion by ")) continue;
    if (line.empty()) continue;
    size_t colon = line.find(':');
    return std::string(colon == std::string_view::npos ? line : line.substr(0, colon));
  }
  return std::nullopt;
}

std::optional<std::string> owned_by_package(const core::Host& host, const std::string& path) {
  auto ask = [&host](const std::string& p) -> std::optional<std::string> {
    auto r = host.run("dpkg", {"-S", "--", p}, kToolTimeout);
    if (!r || r->code != 0) return std::nullopt;
    return package_from_search(r->out);
  };
  if (auto found = ask(path)) return found;
  if (auto alias = usr_alias(path)) return ask(*alias);
  return std::nullopt;
}

core::Envelope props(const core::Host& host, std::string_view path) {
  auto valid = core::util::validate_path(path);
  if (!valid) return modules::avail(modules::Status::Unsupported, valid.error().message, nullptr);
  const fs::path p(path);
  const std::string ps(path);
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return modules::avail(modules::Status::Unsupported, "Not found", nullptr);
  json e = entry_from_stat(p, last_component(p), st, processes::uid_names(host));

  auto tool_text = [&](std::string_view program, const std::vector<std::string>& args) -> json {
    auto r = host.run(program, args, kToolTimeout);
    if (!r || r->code != 0) return nullptr;
    return core::util::trim(r->out);
  };
  e["mime"] = tool_text("file", {"--mime-type", "-b", "--", ps});
  e["description"] = tool_text("file", {"-b", "--", ps});
  const auto groups = core::util::id_name_map(core::util::read_file(host.path("/etc/group")).value_or(""));
  auto g = groups.find(st.st_gid);
  e["group_name"] = g != groups.end() ? json(g->second) : json(nullptr);
  e["total_size"] = S_ISDIR(st.st_mode) ? modules::dir_size_fast(p) : static_cast<uint64_t>(st.st_size);
  e["inode"] = static_cast<uint64_t>(st.st_ino);
  e["links"] = static_cast<uint64_t>(st.st_nlink);
  struct statx sx;
  json created = nullptr;
  if (::statx(AT_FDCWD, ps.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) &&
      sx.stx_btime.tv_sec >= 0)
    created = static_cast<uint64_t>(sx.stx_btime.tv_sec);
  e["created"] = created;
  e["changed"] = secs(st.st_ctim);
  {
    auto r = host.run("lsattr", {"-d", "--", ps}, kToolTimeout);
    if (r && r->code == 0) {
      auto words = core::util::split_words(r->out);
      e["attributes"] = words.empty() ? std::string() : std::string(words.front());
    } else {
      e["attributes"] = nullptr;
    }
  }
  if (in_home(p)) {
    e["owned_by_package"] = nullptr;
  } else {
    auto pkg = owned_by_package(host, ps);
    e["owned_by_package"] = pkg ? json(*pkg) : json(nullptr);
  }
  e["protected"] = core::util::is_protected_path(p);
  const mode_t m = st.st_mode;
  auto bits = [m](mode_t r, mode_t w, mode_t x) {
    return json::array({(m & r) != 0, (m & w) != 0, (m & x) != 0});
  };
  e["permissions"] = json{{"owner", bits(S_IRUSR, S_IWUSR, S_IXUSR)},
                          {"group", bits(S_IRGRP, S_IWGRP, S_IXGRP)},
                          {"other", bits(S_IROTH, S_IWOTH, S_IXOTH)},
                          {"setuid", (m & S_ISUID) != 0},
                          {"setgid", (m & S_ISGID) != 0},
                          {"sticky", (m & S_ISVTX) != 0}};
  {
    auto r = host.run("getfacl", {"-p", "--", ps}, kToolTimeout);
    e["acl"] = r && r->code == 0 ? json(r->out) : json(nullptr);
  }
  return modules::ok(std::move(e));
}

}  // namespace files

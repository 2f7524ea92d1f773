// Whole-file JSON store: load never fails, save never leaves a half-written file.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <cerrno>
#include <random>
#include <string>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/json_read.hpp"
#include "core/log.hpp"
#include "core/store.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"

namespace core::store {
namespace fs = std::filesystem;

namespace {

enum class State { Text, Missing, Bad };

struct Raw {
  State state = State::Missing;
  std::string text;
  std::string why;  // our own words, never the file's content
};

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

// Only a file that is not there counts as missing; anything present that
// cannot be read as UTF-8 text of a sane size is damaged.
Raw read_raw(const fs::path& path) {
  Raw raw;
  auto r = core::util::read_own_file(path, kStoredFileCap);
  if (r.state == core::util::OwnRead::State::Missing) return raw;
  if (r.state == core::util::OwnRead::State::Refused) {
    raw.state = State::Bad;
    raw.why = r.why;
    return raw;
  }
  if (!core::util::is_valid_utf8(r.text)) {
    raw.state = State::Bad;
    raw.why = "the file is not valid UTF-8";
    return raw;
  }
  raw.state = State::Text;
  raw.text = std::move(r.text);
  return raw;
}

// What a reader's refusal was, in a fixed vocabulary: its message may quote
// the value it refused.
std::string refusal_kind(std::string_view message) {
  static constexpr std::string_view kKinds[] = {"invalid type",    "invalid value",   "missing field",
                                                "duplicate field", "unknown variant", "invalid length",
                                                "unknown field"};
  size_t best = std::string_view::npos;
  std::string_view kind = "not the expected record";
  for (auto k : kKinds)
    if (size_t at = message.find(k); at < best) {
      best = at;
      kind = k;
    }
  return std::string(kind);
}

// The log line's reason for a text the reader refused.
std::string damage_of(std::string_view text, std::string_view reader_message) {
  if (auto p = json_io::syntax_problem(text)) return p->text();
  return refusal_kind(reader_message);
}

// Past the first damaged copy (it holds the user's own edit) only this many
// of the newest are kept: a file damaged again and again cannot fill the folder.
constexpr size_t kNewestDamagedCopies = 4;

std::mutex g_listener_mutex;
DamageListener g_listener;

// Renames without replacing: a copy kept from an earlier damage stays.
// Through a link, the linked file is what was damaged and is kept beside
// itself; the link stays for the next save to write through.
// The first number after the newest copy of this second: a gap the pruning
// left is never filled, so the names keep the copies' order.
unsigned next_copy_number(const fs::path& real, std::time_t now) {
  const auto copies = damaged_copies(real);
  if (copies.empty()) return 0;
  const std::string plain = damaged_copy_name(real, now, 0).filename().string();
  const std::string newest = copies.back().filename().string();
  if (newest == plain) return 1;
  if (!newest.starts_with(plain + "-")) return 0;
  // "-k" is number k - 1.
  return static_cast<unsigned>(std::strtoul(newest.c_str() + plain.size() + 1, nullptr, 10));
}

std::optional<fs::path> set_aside(const fs::path& path, std::string_view why) {
  const fs::path real = detail::resolve_links(path);
  const std::time_t now = std::time(nullptr);
  const unsigned first = next_copy_number(real, now);
  for (unsigned n = first; n < first + 1000; ++n) {
    const fs::path kept = damaged_copy_name(real, now, n);
    int rc = ::renameat2(AT_FDCWD, real.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL) {
      // A file system without the flag: look first (the path lock keeps our
      // own processes out meanwhile).
      struct stat st;
      rc = ::lstat(kept.c_str(), &st) == 0 ? (errno = EEXIST, -1) : ::rename(real.c_str(), kept.c_str());
    }
    if (rc == 0) {
      ZLOG_WARN("zorq::core::store", "corrupt {}: {}; kept as {}", path.string(), why, kept.string());
      const auto copies = damaged_copies(real);
      std::error_code ec;
      for (size_t i = 1; i + kNewestDamagedCopies < copies.size(); ++i) fs::remove(copies[i], ec);
      return kept;
    }
    if (errno != EEXIST) break;
  }
  ZLOG_WARN("zorq::core::store", "corrupt {}: {}; could not be kept aside: {}", path.string(), why,
            errno_text(errno));
  return std::nullopt;
}

void tell_damage(const fs::path& path, const fs::path& kept) {
  DamageListener listener;
  {
    std::lock_guard lk(g_listener_mutex);
    listener = g_listener;
  }
  if (listener) listener(path, kept);
}

void sync_folder(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

AppError write_error(const fs::path& path, std::string_view step, int e) {
  AppError err = AppError::from_errno(e);
  std::string cause = errno_text(e);
  if (e == ENOSPC) cause += " (the disk is full)";
  if (e == EDQUOT) cause += " (the disk quota is used up)";
  err.message = fmt::format("Could not save {}: {}", path.string(), cause);
  err.detail = std::string(step);
  return err;
}

// "<stem>.<pid>-<n>-<hex>.tmp": the pid, or 0 when the name is not one of ours.
pid_t temporary_owner(std::string_view name, std::string_view stem) {
  if (name.size() <= stem.size() + 1 || name.substr(0, stem.size()) != stem || name[stem.size()] != '.' ||
      !name.ends_with(".tmp"))
    return 0;
  std::string_view rest = name.substr(stem.size() + 1, name.size() - stem.size() - 5);
  size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9) return 0;
  pid_t pid = 0;
  for (char c : rest.substr(0, dash)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  size_t dash2 = rest.find('-', dash + 1);
  if (dash2 == std::string_view::npos || rest.size() - dash2 - 1 != 8) return 0;
  return pid;
}

}  // namespace

namespace detail {

fs::path resolve_links(const fs::path& path) {
  fs::path p = path;
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
    fs::path target = fs::read_symlink(p, ec);
    if (ec) return p;
    p = target.is_absolute() ? target : (p.parent_path() / target).lexically_normal();
  }
  return p;
}

bool load_locked(const fs::path& path, const std::function<std::optional<std::string>(std::string_view)>& try_read,
                 std::optional<fs::path>& kept);

bool load_with(const fs::path& path,
               const std::function<std::optional<std::string>(std::string_view)>& try_read) {
  std::optional<fs::path> kept;
  const bool accepted = load_locked(path, try_read, kept);
  if (kept) tell_damage(path, *kept);
  return accepted;
}

bool load_locked(const fs::path& path, const std::function<std::optional<std::string>(std::string_view)>& try_read,
                 std::optional<fs::path>& kept) {
  Raw first = read_raw(path);
  if (first.state == State::Missing) return false;
  if (first.state == State::Text) {
    auto why = try_read(first.text);
    if (!why) return true;
    first.why = damage_of(first.text, *why);
  }
  // Another process may have just replaced the file: look again under the
  // lock before moving anything aside.
  PathLock lock(path, /*create=*/false);
  if (!lock) return false;  // the default, with the file left for a later look
  Raw again = read_raw(path);
  if (again.state == State::Missing) return false;
  std::string why = again.why;
  if (again.state == State::Text) {
    if (first.state == State::Text && again.text == first.text) {
      why = first.why;
    } else {
      auto w = try_read(again.text);
      if (!w) return true;
      why = damage_of(again.text, *w);
    }
  }
  kept = set_aside(path, why);
  return false;
}

}  // namespace detail

void set_damage_listener(DamageListener listener) {
  std::lock_guard lk(g_listener_mutex);
  g_listener = std::move(listener);
}

std::vector<fs::path> remove_stale_temporaries(const fs::path& path) {
  std::vector<fs::path> removed;
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string stem = path.stem().string();
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return removed;
  DIR* d = ::fdopendir(dfd);
  if (!d) {
    ::close(dfd);
    return removed;
  }
  const pid_t self = ::getpid();
  while (struct dirent* de = ::readdir(d)) {
    pid_t owner = temporary_owner(de->d_name, stem);
    if (owner <= 0 || owner == self) continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to judge
    // unlinkat never follows a link: at worst a link of that name goes.
    if (::unlinkat(dfd, de->d_name, 0) == 0) removed.push_back(dir / de->d_name);
  }
  ::closedir(d);
  return removed;
}

namespace {

AppResult<void> replace(const fs::path& path, std::string_view text, mode_t mode, bool flush) {
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  // Unique per process, call and chance; O_EXCL refuses anything already there.
  static std::atomic<uint64_t> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  fs::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 32 && fd < 0; ++attempt) {
    tmp = dir / fmt::format("{}.{}-{}-{:08x}.tmp", path.stem().string(), ::getpid(), counter.fetch_add(1),
                            static_cast<uint32_t>(rng()));
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return write_error(path, "creating the temporary file", errno);
  }
  if (fd < 0) return write_error(path, "creating the temporary file", EEXIST);

  auto fail = [&](std::string_view step, int e) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return write_error(path, step, e);
  };
  if ((mode & 077) == 0 && ::fchmod(fd, mode) != 0) return fail("setting the permissions", errno);
  if (int e = core::util::write_all(fd, text)) return fail("writing the temporary file", e);
  if (flush && ::fsync(fd) != 0) return fail("flushing to disk", errno);
  int rc = ::close(fd);
  fd = -1;
  if (rc != 0) return fail("closing the temporary file", errno);
  // rename replaces a link of that name, never what it points to.
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail("renaming into place", errno);
  if (flush) sync_folder(dir);
  return {};
}

}  // namespace

AppResult<void> replace_file(const fs::path& path, std::string_view text, mode_t mode) {
  return replace(path, text, mode, true);
}

AppResult<void> replace_file_unflushed(const fs::path& path, std::string_view text, mode_t mode) {
  return replace(path, text, mode, false);
}

namespace detail {

AppResult<void> save_text(const fs::path& path, std::string_view text, bool secret) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return AppError::from_io(ec);
  }
  PathLock lock(path);
  if (!lock) return lock.error();
  // Saved through a link to its target, atomically there: the link stays.
  const fs::path target = resolve_links(path);
  remove_stale_temporaries(target);
  return replace_file(target, text, secret ? 0600 : 0666);
}

}  // namespace detail

// ---- plain stored types ----

json Stored<json>::fallback() { return json(); }
AppResult<json> Stored<json>::read(std::string_view text) { return json_io::parse(text); }
std::string Stored<json>::write(const json& v) { return json_io::dump_pretty(v); }

std::vector<json> Stored<std::vector<json>>::fallback() { return {}; }
AppResult<std::vector<json>> Stored<std::vector<json>>::read(std::string_view text) {
  auto v = json_io::parse(text);
  if (!v) return std::move(v).error();
  if (!v->is_array())
    return AppError::from_json(json_read::invalid_type_text(json_io::type_name(*v), "an array"));
  return std::vector<json>(v->begin(), v->end());
}
std::string Stored<std::vector<json>>::write(const std::vector<json>& v) {
  return json_io::dump_pretty(json(v));
}

std::vector<std::string> Stored<std::vector<std::string>>::fallback() { return {}; }
AppResult<std::vector<std::string>> Stored<std::vector<std::string>>::read(std::string_view text) {
  auto v = json_io::parse(text);
  if (!v) return std::move(v).error();
  if (!v->is_array())
    return AppError::from_json(json_read::invalid_type_text(json_io::type_name(*v), "an array"));
  std::vector<std::string> out;
  for (const auto& e : *v) {
    if (!e.is_string())
      return AppError::from_json(
          json_read::invalid_type_text(fmt::format("{} in array", json_io::type_name(e)), "a string"));
    out.push_back(e.get<std::string>());
  }
  return out;
}
std::string Stored<std::vector<std::string>>::write(const std::vector<std::string>& v) {
  return json_io::dump_pretty(json(v));
}

std::map<std::string, json> Stored<std::map<std::string, json>>::fallback() { return {}; }
AppResult<std::map<std::string, json>> Stored<std::map<std::string, json>>::read(std::string_view text) {
  auto v = json_io::parse(text);
  if (!v) return std::move(v).error();
  if (!v->is_object())
    return AppError::from_json(json_read::invalid_type_text(json_io::type_name(*v), "an object"));
  std::map<std::string, json> out;
  for (auto& [k, e] : v->items()) out.emplace(k, std::move(e));
  return out;
}
std::string Stored<std::map<std::string, json>>::write(const std::map<std::string, json>& v) {
  json o = json::object();
  for (const auto& [k, e] : v) o[k] = e;
  return json_io::dump_pretty(o);
}

}  // namespace core::store

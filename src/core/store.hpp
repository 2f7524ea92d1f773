#pragma once
// Whole-file JSON store for settings-type files and bounded JSON-lines logs.
#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/json_fwd.hpp"

namespace core::store {

// What the file store needs of a stored type. Specialisations provide
//   static T fallback();                            the default when missing or damaged
//   static AppResult<T> read(std::string_view);     the whole text as one value
//   static std::string write(const T&);             pretty text
//   static constexpr bool secret;                   create the file 0600
// Records and lists of records get theirs from core/store/record.hpp.
template <class T>
struct Stored;

// Plain JSON values (saved reports, snapshots, baselines): default null.
template <>
struct Stored<json> {
  static json fallback();
  static AppResult<json> read(std::string_view text);
  static std::string write(const json& v);
  static constexpr bool secret = false;
};

// Lists of plain values (perf marks, AppImages): default empty list.
template <>
struct Stored<std::vector<json>> {
  static std::vector<json> fallback();
  static AppResult<std::vector<json>> read(std::string_view text);
  static std::string write(const std::vector<json>& v);
  static constexpr bool secret = false;
};

// Lists of texts (cleanup exclusions): default empty list.
template <>
struct Stored<std::vector<std::string>> {
  static std::vector<std::string> fallback();
  static AppResult<std::vector<std::string>> read(std::string_view text);
  static std::string write(const std::vector<std::string>& v);
  static constexpr bool secret = false;
};

// Objects mapping a key to a value (the APT simulation cache): default empty.
template <>
struct Stored<std::map<std::string, json>> {
  static std::map<std::string, json> fallback();
  static AppResult<std::map<std::string, json>> read(std::string_view text);
  static std::string write(const std::map<std::string, json>& v);
  static constexpr bool secret = false;
};

// Serialises load-modify-save of one path: a mutex per path inside the
// process, and an advisory lock on a side file ("<stem>.lock") between
// processes, each waited for at most lock_wait(). Re-entrant on one thread.
// Without `create`, a missing folder or an unwritable one leaves only the
// in-process part. A lock that could not be taken holds nothing and carries
// the error: a time-out naming the lock file and, where the system tells,
// the process holding it.
class PathLock {
 public:
  explicit PathLock(const std::filesystem::path& path, bool create = true);
  ~PathLock();
  PathLock(const PathLock&) = delete;
  PathLock& operator=(const PathLock&) = delete;

  explicit operator bool() const { return !error_; }
  const AppError& error() const { return *error_; }

 private:
  void fail(AppError e);
  void release();
  std::string key_;
  void* mutex_ = nullptr;
  int fd_ = -1;
  bool owner_ = false;
  std::optional<AppError> error_;
};

// Atomic replace (a unique temporary file, fsync, rename) for a caller that
// holds the path's lock already, or needs none; save_json takes it itself.
// A failure leaves the path as it was and names the file and the cause.
AppResult<void> replace_file(const std::filesystem::path& path, std::string_view text, mode_t mode);
// The same without the flushes, for a file that only tells other processes
// the present (a crash or a later boot finds it stale, and nothing reads it
// back): a reader still sees the old text or the new, never a part of one.
AppResult<void> replace_file_unflushed(const std::filesystem::path& path, std::string_view text, mode_t mode);
// Temporary files "<stem>.<pid>-<n>-<hex>.tmp" beside path whose process has
// ended; the paths removed.
std::vector<std::filesystem::path> remove_stale_temporaries(const std::filesystem::path& path);

namespace detail {

// The file a path names once its links are followed (a settings file kept
// by a dotfile manager is a link into its own folder); the path itself when
// it is not a link. A link that leads nowhere yet names the file to create.
std::filesystem::path resolve_links(const std::filesystem::path& path);

// Reads the file and hands its text to `try_read`, which returns nothing
// when it accepted it or the reason it did not. True when the text was
// accepted. A missing file is false silently; an unreadable, non-UTF-8 or
// refused file is logged and moved aside (after a re-check under the lock).
bool load_with(const std::filesystem::path& path,
               const std::function<std::optional<std::string>(std::string_view)>& try_read);

// Atomic replace: unique temporary file (O_EXCL|O_NOFOLLOW), fsync, rename.
// Takes the path's lock unless this thread holds it already; under it,
// removes temporary files of this path left by processes that are gone.
AppResult<void> save_text(const std::filesystem::path& path, std::string_view text, bool secret);

template <class T>
constexpr bool secret_of() {
  if constexpr (requires { Stored<T>::secret; })
    return Stored<T>::secret;
  else
    return false;
}

}  // namespace detail

// How long a path lock is waited for (a few seconds; tests shorten it).
std::chrono::milliseconds lock_wait();
void set_lock_wait(std::chrono::milliseconds wait);

// Stored files larger than this are damaged, not read.
inline constexpr size_t kStoredFileCap = 16u << 20;

// Files whose content is secret whatever type writes them.
bool holds_secrets(const std::filesystem::path& path);

// The lock file of a stored path.
std::filesystem::path lock_path(const std::filesystem::path& path);
// Damaged files are kept beside the path as "<stem>.corrupt-<%Y%m%d-%H%M%S>"
// (and "-2", "-3", ... within one second), never overwritten: the copies
// kept for a path, oldest first, and the name for the n-th try at `when`.
std::vector<std::filesystem::path> damaged_copies(const std::filesystem::path& path);
std::filesystem::path damaged_copy_name(const std::filesystem::path& path, std::time_t when, unsigned n);

// Told once for each damaged file set aside: the stored path and the copy
// that keeps it. The program's modes tell the user (a notification, or the
// standard error of a query); called on the loading thread, outside the
// path's lock. One listener; an empty one removes it.
using DamageListener = std::function<void(const std::filesystem::path& path, const std::filesystem::path& kept)>;
void set_damage_listener(DamageListener listener);

// Never fails: a missing file gives the type's default silently; a damaged
// one is logged ("corrupt {}: {}; kept as {}" with the kind of damage and
// its position, never the content), renamed to a dated copy that is never
// overwritten, told to the damage listener, and the default is returned
// (not written).
template <class T>
T load_json(const std::filesystem::path& path) {
  std::optional<T> out;
  detail::load_with(path, [&out](std::string_view text) -> std::optional<std::string> {
    auto r = Stored<T>::read(text);
    if (!r) return std::move(r).error().message;
    out = std::move(r).value();
    return std::nullopt;
  });
  if (out) return std::move(*out);
  return Stored<T>::fallback();
}

template <class T>
AppResult<void> save_json(const std::filesystem::path& path, const T& value) {
  return detail::save_text(path, Stored<T>::write(value), detail::secret_of<T>() || holds_secrets(path));
}

// Load, change and save one file while holding its lock, so that the window
// application and the agent never lose each other's changes. `change` takes
// T& and returns void or AppResult<void> (an error saves nothing). Returns
// the saved value.
template <class T, class F>
AppResult<T> update(const std::filesystem::path& path, F&& change) {
  std::error_code ec;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return AppError::from_io(ec);
  }
  PathLock lock(path);
  if (!lock) return lock.error();
  T value = load_json<T>(path);
  if constexpr (std::is_void_v<std::invoke_result_t<F, T&>>) {
    change(value);
  } else {
    auto r = change(value);
    if (!r) return std::move(r).error();
  }
  auto saved = save_json(path, value);
  if (!saved) return std::move(saved).error();
  return value;
}

// A value worked out once per key and shared through a file by every
// process: the file's value while the key it was stored under is `key`,
// else compute()'s, stored for the next caller (a failure to store is only
// logged). Nothing from compute is kept and returned as nothing. What
// changes the value must change the key.
std::optional<json> kept_for_key(const std::filesystem::path& path, std::string_view key,
                                 const std::function<std::optional<json>()>& compute);

// ---- rotating JSON-lines store ----

// One bounded append-only log: "{name}.jsonl" and up to `keep` rotated files
// "{name}.{n}.jsonl", 1 the newest. Holds no open file; appends and rotations
// of one store are serialised within and across processes. Its folder is
// never followed when it is a link: appends fail, reads find nothing.
class JsonlStore {
 public:
  std::filesystem::path path;
  uint64_t max_bytes = 0;
  uint64_t keep = 0;

  // `new` in the store's vocabulary. Creates the folder; never fails.
  static JsonlStore make(const std::filesystem::path& folder, std::string_view name, uint64_t max_bytes,
                         uint64_t keep);

  // One compact line; rotates first when the current file holds max_bytes or more.
  AppResult<void> append(const json& value) const;
  // Typed records keep their declared field order.
  AppResult<void> append(const ordered_json& value) const;
  // Shifts the files once. A missing or empty current file means there is
  // nothing to keep apart, so nothing moves and nothing is deleted.
  AppResult<void> rotate() const;
  // At most `limit` values, newest first, across the current and rotated files.
  std::vector<json> read_recent(size_t limit) const;
  uint64_t total_bytes() const;
  std::filesystem::path rotated_path(uint64_t n) const;

 private:
  AppResult<void> append_line(std::string line) const;
  AppResult<void> rotate_locked(int folder_fd) const;
};

// The stores of the system, each under a subfolder of the data folder.
struct StoreInfo {
  std::string_view folder;
  std::string_view name;
  uint64_t max_bytes;
  uint64_t keep;
};
const std::vector<StoreInfo>& known_stores();
// A fresh handle of a store of the table; nothing for an unknown name.
std::optional<JsonlStore> open_store(std::string_view name);

}  // namespace core::store

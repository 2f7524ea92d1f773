// Whole-file JSON store: load never fails, save never leaves a half-written file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/log.hpp"
#include "core/store.hpp"
#include "core/store/codec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"

namespace core::store {
namespace fs = std::filesystem;

namespace {

enum class State { Text, Missing, Bad };

struct Raw {
  State state = State::Missing;
  std::string text;
  std::string why;
};

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

// Only a file that is not there counts as missing; anything present that
// cannot be read as UTF-8 text is damaged.
Raw read_raw(const fs::path& path) {
  Raw raw;
  // O_NONBLOCK: a FIFO in place of the file must not hang the load.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    int e = errno;
    if (e == ENOENT || e == ENOTDIR) return raw;
    raw.state = State::Bad;
    raw.why = errno_text(e);
    return raw;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    raw.state = State::Bad;
    raw.why = "not a regular file";
    return raw;
  }
  std::string text;
  text.reserve(static_cast<size_t>(st.st_size));
  if (int e = core::util::read_all(fd, text)) {
    ::close(fd);
    raw.state = State::Bad;
    raw.why = errno_text(e);
    return raw;
  }
  ::close(fd);
  if (!core::util::is_valid_utf8(text)) {
    raw.state = State::Bad;
    raw.why = "the file is not valid UTF-8";
    return raw;
  }
  raw.state = State::Text;
  raw.text = std::move(text);
  return raw;
}

std::string_view without_json_prefix(std::string_view why) {
  if (why.starts_with("JSON: ")) why.remove_prefix(6);
  return why;
}

void set_aside(const fs::path& path, std::string_view why) {
  ZLOG_WARN("zorq::core::store", "corrupt {}: {}; moving aside", path.string(), without_json_prefix(why));
  std::error_code ec;
  fs::rename(path, corrupt_path(path), ec);
}

void sync_folder(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

namespace detail {

bool load_with(const fs::path& path,
               const std::function<std::optional<std::string>(std::string_view)>& try_read) {
  Raw first = read_raw(path);
  if (first.state == State::Missing) return false;
  if (first.state == State::Text) {
    auto why = try_read(first.text);
    if (!why) return true;
    first.why = *why;
  }
  // Another process may have just replaced the file: look again under the
  // lock before moving anything aside.
  PathLock lock(path, /*create=*/false);
  Raw again = read_raw(path);
  if (again.state == State::Missing) return false;
  std::string why = again.why;
  if (again.state == State::Text) {
    if (first.state == State::Text && again.text == first.text) {
      why = first.why;
    } else {
      auto w = try_read(again.text);
      if (!w) return true;
      why = *w;
    }
  }
  set_aside(path, why);
  return false;
}

AppResult<void> save_text(const fs::path& path, std::string_view text, bool secret) {
  std::error_code ec;
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (path.has_parent_path()) {
    fs::create_directories(dir, ec);
    if (ec) return AppError::from_io(ec);
  }
  PathLock lock(path);

  // Unique per process, call and chance; O_EXCL refuses anything already there.
  static std::atomic<uint64_t> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  const mode_t mode = secret ? 0600 : 0666;
  fs::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 32 && fd < 0; ++attempt) {
    tmp = dir / fmt::format("{}.{}-{}-{:08x}.tmp", path.stem().string(), ::getpid(), counter.fetch_add(1),
                            static_cast<uint32_t>(rng()));
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return AppError::from_errno(errno);
  }
  if (fd < 0) return AppError::from_errno(EEXIST);

  auto fail = [&](int e) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return AppError::from_errno(e);
  };
  if (secret && ::fchmod(fd, 0600) != 0) return fail(errno);
  if (int e = core::util::write_all(fd, text)) return fail(e);
  if (::fsync(fd) != 0) return fail(errno);
  int rc = ::close(fd);
  fd = -1;
  if (rc != 0) return fail(errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);
  sync_folder(dir);
  return {};
}

}  // namespace detail

// ---- plain stored types ----

json Stored<json>::fallback() { return json(); }
AppResult<json> Stored<json>::read(std::string_view text) { return codec::parse_text(text); }
std::string Stored<json>::write(const json& v) { return json_io::dump_pretty(v); }

std::vector<json> Stored<std::vector<json>>::fallback() { return {}; }
AppResult<std::vector<json>> Stored<std::vector<json>>::read(std::string_view text) {
  auto v = codec::parse_text(text);
  if (!v) return std::move(v).error();
  if (!v->is_array())
    return AppError::from_json(fmt::format("invalid type: {}, expected an array", json_io::type_name(*v)));
  return std::vector<json>(v->begin(), v->end());
}
std::string Stored<std::vector<json>>::write(const std::vector<json>& v) {
  return json_io::dump_pretty(json(v));
}

std::vector<std::string> Stored<std::vector<std::string>>::fallback() { return {}; }
AppResult<std::vector<std::string>> Stored<std::vector<std::string>>::read(std::string_view text) {
  auto v = codec::parse_text(text);
  if (!v) return std::move(v).error();
  if (!v->is_array())
    return AppError::from_json(fmt::format("invalid type: {}, expected an array", json_io::type_name(*v)));
  std::vector<std::string> out;
  for (const auto& e : *v) {
    if (!e.is_string())
      return AppError::from_json(fmt::format("invalid type: {} in array, expected a string", json_io::type_name(e)));
    out.push_back(e.get<std::string>());
  }
  return out;
}
std::string Stored<std::vector<std::string>>::write(const std::vector<std::string>& v) {
  return json_io::dump_pretty(json(v));
}

std::map<std::string, json> Stored<std::map<std::string, json>>::fallback() { return {}; }
AppResult<std::map<std::string, json>> Stored<std::map<std::string, json>>::read(std::string_view text) {
  auto v = codec::parse_text(text);
  if (!v) return std::move(v).error();
  if (!v->is_object())
    return AppError::from_json(fmt::format("invalid type: {}, expected an object", json_io::type_name(*v)));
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

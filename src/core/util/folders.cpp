/*
 * Works out whose account the program acts for and where its folders lie. Once act_for_account has
 * succeeded, g_caller replaces the process's own ids and $HOME in user_id, current_user and
 * home_dir, so it must run before anything that depends on them. The configuration and data
 * folders build on home_dir unless a variable names them, and are created on request.
 */
#include "core/util/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

namespace core::util {
namespace fs = std::filesystem;

namespace {
// The passwd entry of `uid`: its login name or home folder.
template <class F>
std::optional<std::string> passwd_of(uid_t uid, F field) {
  struct passwd pw {};
  struct passwd* res = nullptr;
  std::vector<char> buf(16384);
  // The entry's strings point into buf, so they are copied out before it goes; a null field
  // becomes an empty string.
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &res) == 0 && res) return std::string(field(*res) ? field(*res) : "");
  return std::nullopt;
}
template <class F>
std::string from_passwd(F field) {
  return passwd_of(geteuid(), field).value_or("");
}

// Set once by the privileged helper before any other thread starts.
struct Caller {
  uid_t uid;
  std::string name;
  fs::path home;
};
// While this is empty, the functions below answer for the process itself.
std::optional<Caller> g_caller;
}  // namespace

bool act_for_account(uid_t uid) {
  auto name = passwd_of(uid, [](const passwd& p) { return p.pw_name; });
  auto home = passwd_of(uid, [](const passwd& p) { return p.pw_dir; });
  // Both lookups must succeed before g_caller is touched, so a failure leaves the earlier identity
  // in force.
  if (!name || !home) return false;
  g_caller = Caller{uid, *name, home->empty() ? fs::path("/") : fs::path(*home)};
  return true;
}

uid_t user_id() { return g_caller ? g_caller->uid : ::getuid(); }

std::vector<fs::path> shipped_file_candidates(std::string_view name) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // The folder of the running executable comes first, ahead of the installed one; existence is not
  // checked here.
  if (!ec) out.push_back(self.parent_path() / name);
  out.push_back(fs::path("/usr/lib/zerlap-orvan") / name);
  return out;
}

// Only the account database tells: $USER is whatever the caller set, and
// the audit must not name whoever the environment claims.
std::string current_user() {
  if (g_caller) return g_caller->name;
  return from_passwd([](const passwd& p) { return p.pw_name; });
}

fs::path home_dir() {
  if (g_caller) return g_caller->home;
  // An empty HOME counts as unset and falls through to the account database, then to "/".
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  std::string dir = from_passwd([](const passwd& p) { return p.pw_dir; });
  return dir.empty() ? fs::path("/") : fs::path(dir);
}

namespace {
fs::path ensure(fs::path p) {
  std::error_code ec;
  // A creation error is dropped and the path returned anyway, so callers meet the failure when
  // they use the folder.
  fs::create_directories(p, ec);
  return p;
}
fs::path from_env_or(const char* var, const char* rel) {
  if (const char* v = std::getenv(var); v && *v) return v;
  return home_dir() / rel;
}
}  // namespace

fs::path config_dir() { return ensure(from_env_or("ZORQ_CONFIG_DIR", ".config/zerlap-orvan")); }
fs::path data_dir() { return ensure(from_env_or("ZORQ_DATA_DIR", ".local/share/zerlap-orvan")); }
fs::path data_subdir(const std::string& name) { return ensure(data_dir() / name); }

AppResult<ScratchFolder> ScratchFolder::make(std::string templ) {
  // mkdtemp needs a template ending in "XXXXXX" and overwrites those letters in place, so templ
  // then holds the real path.
  if (!::mkdtemp(templ.data())) return AppError::from_errno(errno);
  return ScratchFolder(std::move(templ));
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor; an empty
  // path means there is nothing to remove.
  if (!path_.empty()) fs::remove_all(path_, ec);
}

}  // namespace core::util

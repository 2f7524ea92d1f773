#include "core/util/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace core::util {
namespace fs = std::filesystem;

namespace {
// The passwd entry of the effective user: its login name or home folder.
template <class F>
std::string from_passwd(F field) {
  struct passwd pw {};
  struct passwd* res = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && field(*res))
    return field(*res);
  return "";
}
}  // namespace

// Only the account database tells: $USER is whatever the caller set, and
// the audit must not name whoever the environment claims.
std::string current_user() { return from_passwd([](const passwd& p) { return p.pw_name; }); }

fs::path home_dir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  std::string dir = from_passwd([](const passwd& p) { return p.pw_dir; });
  return dir.empty() ? fs::path("/") : fs::path(dir);
}

namespace {
fs::path ensure(fs::path p) {
  std::error_code ec;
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

}  // namespace core::util

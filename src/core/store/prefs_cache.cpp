// The process-wide copy of settings.json: every layer reads the user's
// preferences through it, the preference queries above replace it.
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "core/store.hpp"
#include "core/store/prefs.hpp"
#include "core/util/folders.hpp"

namespace core::store {
namespace fs = std::filesystem;

namespace {
std::shared_mutex g_mutex;
std::optional<Prefs> g_cached;
}  // namespace

fs::path settings_path() { return core::util::config_dir() / "settings.json"; }

Prefs load_prefs() {
  {
    std::shared_lock lk(g_mutex);
    if (g_cached) return *g_cached;
  }
  fs::path p = settings_path();
  std::error_code ec;
  Prefs value = fs::exists(p, ec) ? load_json<Prefs>(p) : Prefs::defaults();
  cache_prefs(value);
  return value;
}

void drop_cached_prefs() {
  std::unique_lock lk(g_mutex);
  g_cached.reset();
}

void cache_prefs(const Prefs& p) {
  std::unique_lock lk(g_mutex);
  g_cached = p;
}

}  // namespace core::store

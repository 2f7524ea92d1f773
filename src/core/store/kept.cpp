/*
 * Keeps the last value computed for a file together with its key, and hands it back while the same
 * key is asked for; another key means computing again and overwriting the pair.
 */
#include <nlohmann/json.hpp>

#include "core/log.hpp"
#include "core/store.hpp"

namespace core::store {

std::optional<json> kept_for_key(const std::filesystem::path& path, std::string_view key,
                                 const std::function<std::optional<json>()>& compute) {
  json stored = load_json<json>(path);
  if (stored.is_object()) {
    auto k = stored.find("key");
    auto v = stored.find("value");
    if (k != stored.end() && v != stored.end() && k->is_string() && k->get_ref<const std::string&>() == key)
      return *v;
  }
  std::optional<json> value = compute();
  // An empty result is not stored, so the earlier pair stays in the file and the next call
  // computes again.
  if (!value) return value;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  // The file only saves work: a failed save is logged and the caller still gets its value.
  if (auto saved = save_json(path, json{{"key", key}, {"value", *value}}); !saved)
    ZLOG_DEBUG("zorq::store", "not kept: {}: {}", path.string(), saved.error().text());
  return value;
}

}  // namespace core::store

#include "core/apiserver/keys.hpp"

#include <sys/random.h>

#include <cerrno>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/apiserver/scopes.hpp"
#include "core/history.hpp"
#include "core/store/record.hpp"
#include "core/util/folders.hpp"
#include "core/util/sha256.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"

namespace core::apiserver {
namespace {

}  // namespace

std::filesystem::path keys_path() { return core::util::config_dir() / "api-keys.json"; }

std::vector<Key> load_keys() { return core::store::load_json<std::vector<Key>>(keys_path()); }

std::string hash_token(std::string_view token) {
  return core::util::sha256_hex(token);
}

std::optional<std::string> hash_token(const std::optional<std::string>& token) {
  if (!token) return std::nullopt;
  std::string h = hash_token(std::string_view(*token));
  if (h.empty()) return std::nullopt;  // no digest matches nothing
  return h;
}

std::optional<size_t> find_key(std::string_view hash, const std::vector<Key>& keys) {
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i].hash == hash) return i;
  return std::nullopt;
}

AppResult<std::string> new_secret() {
  unsigned char raw[kSecretBytes];
  size_t got = 0;
  while (got < sizeof raw) {
    ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return AppError::make(ErrorCode::Internal, "No random source for a new API key")
          .with_detail(std::system_category().message(errno));
    }
    got += static_cast<size_t>(n);
  }
  return "kzt_" + core::util::hex_lower(raw, sizeof raw);
}

AppResult<Envelope> create_key(const json& args) {
  std::string name;
  if (args.is_object()) {
    auto it = args.find("name");
    if (it != args.end() && it->is_string()) name = core::util::trim(it->get_ref<const std::string&>());
  }
  if (name.empty() || core::util::char_count(name) > kMaxKeyName)
    return AppError::invalid("Give the key a name (≤60 characters)");

  std::vector<std::string> scopes{"read"};
  if (args.is_object()) {
    auto it = args.find("scopes");
    if (it != args.end() && it->is_array()) {
      scopes.clear();
      for (const auto& s : *it)
        if (s.is_string()) scopes.push_back(s.get<std::string>());
      if (scopes.empty()) return AppError::invalid("Unknown scope");
      for (const auto& s : scopes)
        if (!is_scope(s)) return AppError::invalid("Unknown scope");
    }
  }

  auto secret = new_secret();
  if (!secret) return std::move(secret).error();
  Key key;
  key.name = name;
  key.hash = hash_token(std::string_view(*secret));
  key.prefix = secret->substr(0, 8);
  key.scopes = scopes;
  key.created = core::util::now_iso();
  auto saved = core::store::update<std::vector<Key>>(keys_path(), [&](std::vector<Key>& list) -> AppResult<void> {
    if (list.size() >= kMaxKeys) return AppError::invalid("At most 20 API keys");
    // Two keys made in one millisecond (or a clock set back) must not share an id.
    int64_t ms = core::util::now_ms_system();
    auto taken = [&](const std::string& id) {
      for (const auto& k : list)
        if (k.id == id) return true;
      return false;
    };
    while (taken(key.id = fmt::format("k{}", ms))) ++ms;
    list.push_back(key);
    return {};
  });
  if (!saved) return std::move(saved).error();
  core::history::audit("api_key_created", json{{"id", key.id}, {"name", key.name}, {"scopes", key.scopes}});
  return core::envelope::ok(json{{"id", key.id},
                                 {"key", *secret},
                                 {"note", "Copy this key now. It is stored only as a hash and cannot be shown again."}});
}

AppResult<Envelope> revoke_key(std::string_view id) {
  auto saved = core::store::update<std::vector<Key>>(keys_path(), [&](std::vector<Key>& list) -> AppResult<void> {
    auto before = list.size();
    std::erase_if(list, [&](const Key& k) { return k.id == id; });
    if (list.size() == before) return AppError::invalid("Key not found");
    return {};
  });
  if (!saved) return std::move(saved).error();
  core::history::audit("api_key_revoked", json{{"id", id}});
  return core::envelope::ok(json{{"revoked", id}});
}

Envelope keys() {
  json out = json::array();
  for (const auto& k : load_keys())
    out.push_back(json{{"id", k.id},
                       {"name", k.name},
                       {"prefix", k.prefix + "\u2026"},
                       {"scopes", k.scopes},
                       {"created", k.created},
                       {"last_used", k.last_used ? json(*k.last_used) : json(nullptr)}});
  return core::envelope::ok(std::move(out));
}

core::store::JsonlStore usage_log() {
  return core::store::JsonlStore::make(core::util::data_subdir("history"), "api-usage", 1'000'000, 2);
}

Envelope usage() { return core::envelope::ok(json(usage_log().read_recent(300))); }

bool touch_key(std::string_view id) {
  auto saved = core::store::update<std::vector<Key>>(keys_path(), [&](std::vector<Key>& list) -> AppResult<void> {
    for (auto& k : list)
      if (k.id == id) {
        k.last_used = core::util::now_iso();
        return {};
      }
    // Revoked meanwhile: write nothing back.
    return AppError::make(ErrorCode::NotFound, "key revoked");
  });
  return static_cast<bool>(saved);
}

}  // namespace core::apiserver

#pragma once
// API keys (api-keys.json, 0600) and the usage log: create, list, revoke,
// the digest the router compares and last_used. Only the SHA-256 digest of
// a secret is ever stored; the secret itself is in create_key's reply alone.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/json_fwd.hpp"
#include "core/store.hpp"
#include "core/store/keys.hpp"

namespace core::apiserver {

using core::store::Key;

inline constexpr size_t kMaxKeys = 20;
inline constexpr size_t kMaxKeyName = 60;
inline constexpr size_t kSecretBytes = 24;

std::filesystem::path keys_path();
std::vector<Key> load_keys();

// Lowercase hex SHA-256 of the bytes.
std::string hash_token(std::string_view token);
std::optional<std::string> hash_token(const std::optional<std::string>& token);
// Index of the first key with exactly this digest.
std::optional<size_t> find_key(std::string_view hash, const std::vector<Key>& keys);

// "kzt_" and 48 hex digits from the kernel's random source; an error rather
// than a key from anything less.
AppResult<std::string> new_secret();

// The four queries of the key list and the usage log.
AppResult<Envelope> create_key(const json& args);
AppResult<Envelope> revoke_key(std::string_view id);
Envelope keys();
Envelope usage();

// The usage lines of one key, in a store of its own under history/api-usage
// in the data folder (a fresh handle each call). Each is bounded, so the
// record grows with the keys, never with the requests: one key's traffic
// cannot push another's lines out.
core::store::JsonlStore usage_log(std::string_view key_id);

// Sets last_used of the key with this id to now, in the list as it is on
// disk at this moment; a key revoked meanwhile stays revoked. False when the
// key is gone or the file could not be written.
bool touch_key(std::string_view id);

}  // namespace core::apiserver

/*
 * Keeps the API key list and reads back the usage lines. A new secret is hashed before it reaches
 * the list; a presented token goes through the same hash, and find_key compares the digests. Each
 * change to the list runs as a callback inside store::update, and an error returned there is
 * passed on as a failure. Creating and revoking write their audit entry after the save has
 * succeeded, so a refused change leaves no entry.
 */
#include "core/apiserver/keys.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/apiserver/scopes.hpp"
#include "core/history.hpp"
#include "core/store/record.hpp"
#include "core/util/folders.hpp"
#include "core/util/json_members.hpp"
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

// The index holds for the vector passed in; a later load may have another key at that place, so
// code that changes the stored list goes by id.
std::optional<size_t> find_key(std::string_view hash, const std::vector<Key>& keys) {
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i].hash == hash) return i;
  return std::nullopt;
}

AppResult<std::string> new_secret() {
  unsigned char raw[kSecretBytes];
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked, so each pass continues at raw + got until the
  // buffer is full. A call interrupted by a signal is repeated.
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
  // A missing, non-string or blank name arrives here as empty text, as does a args value that is
  // no object, and all get the same refusal.
  if (name.empty() || core::util::char_count(name) > kMaxKeyName)
    return AppError::invalid("Give the key a name (≤60 characters)");

  // A missing or non-array "scopes" keeps this default; an array replaces it. Entries that are not
  // strings are dropped: ["read", 5] grants read, while [5] leaves nothing and is refused.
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
  // "kzt_" and the first four hex digits, enough to recognise a key in the list while the other 44
  // digits stay out of it.
  key.prefix = secret->substr(0, 8);
  key.scopes = scopes;
  key.created = core::util::now_iso();
  // The limit and the id are checked against the list that update hands over, not against a copy
  // loaded earlier, which another change could have outdated.
  auto saved = core::store::update<std::vector<Key>>(keys_path(), [&](std::vector<Key>& list) -> AppResult<void> {
    if (list.size() >= kMaxKeys) return AppError::invalid("At most 20 API keys");
    // Two keys made in one millisecond (or a clock set back) must not share an id.
    int64_t ms = core::util::now_ms_system();
    // With k1000 and k1001 in the list and the clock at 1000, the loop below tries both and
    // settles on k1002. Revoking and touching go by id, so a shared one would hit both keys.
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
    // An unchanged size is the sign that no key had this id.
    std::erase_if(list, [&](const Key& k) { return k.id == id; });
    if (list.size() == before) return AppError::invalid("Key not found");
    return {};
  });
  if (!saved) return std::move(saved).error();
  core::history::audit("api_key_revoked", json{{"id", id}});
  return core::envelope::ok(json{{"revoked", id}});
}

// The digest is left out of the listing on purpose of the reply: it shows the prefix alone.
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

namespace {
constexpr size_t kUsageShown = 300;

std::filesystem::path usage_folder() { return core::util::data_subdir("history") / "api-usage"; }

// The id becomes a file name. Without slashes it cannot leave the folder, and without dots it fits
// the first-dot test in usage().
bool plain_id(std::string_view id) {
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}
}  // namespace

core::store::JsonlStore usage_log(std::string_view key_id) {
  // Ids are made here ("k" and digits); anything else shares one place.
  return core::store::JsonlStore::make(usage_folder(), plain_id(key_id) ? key_id : "other", 64'000, 1);
}

Envelope usage() {
  std::vector<json> lines;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(usage_folder(), ec)) {
    // "k5.jsonl" has 8 characters and its first dot at 2, which is 8 - 6, so it is read.
    // "k5.1.jsonl" has 10 and its first dot also at 2, not 4, so it is passed over.
    const std::string name = e.path().filename().string();
    // Each key's current file; its rotated one ("<id>.1.jsonl") is read through it.
    if (!name.ends_with(".jsonl") || name.find('.') != name.size() - 6) continue;
    for (auto& line : usage_log(name.substr(0, name.size() - 6)).read_recent(kUsageShown))
      lines.push_back(std::move(line));
  }
  // Newest first across the keys; within one key the order read is kept.
  std::stable_sort(lines.begin(), lines.end(), [](const json& a, const json& b) {
    // The stamps are compared as text, so time order depends on the lines sharing one timestamp
    // format.
    return core::util::text_member(a, "ts") > core::util::text_member(b, "ts");
  });
  // Up to 300 lines are read per key before this cut, so one busy key can still fill the whole
  // reply with its newest lines.
  if (lines.size() > kUsageShown) lines.resize(kUsageShown);
  return core::envelope::ok(json(std::move(lines)));
}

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

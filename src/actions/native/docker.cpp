/*
 * Carries out container, image, volume and prune changes through the Docker engine and builds the
 * lines shown before a prune. Changes go through docker_post or docker_delete, which differ only
 * in the HTTP method given to engine_request, and an engine error is handed to the caller as it
 * came. For a preview, prune_preview runs a query, data_of picks the data out of its envelope, and
 * the builder for that target turns it into text.
 */
#include "actions/native/docker.hpp"

#include <array>
#include <utility>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/envelope.hpp"
#include "modules/containers/docker.hpp"
#include "modules/mod.hpp"

namespace actions::native {
namespace {

using containers::engine_says_missing;
using core::json;

struct PruneTarget {
  std::string_view target;
  std::string_view path;
};
// The only targets docker_prune accepts; a word without an entry ends there. prune_preview
// compares the same four words itself, so a new target has to be added in both.
constexpr std::array<PruneTarget, 4> kPrune = {{
    {"build", "/build/prune"},
    {"images", "/images/prune"},
    {"networks", "/networks/prune"},
    {"containers", "/containers/prune"},
}};

constexpr std::array<std::string_view, 5> kPostOps = {"start", "stop", "restart", "pause", "unpause"};

// Gives a reference into the envelope, or to a shared null when "data" is absent, so the envelope
// has to outlive the use of the result.
const json& data_of(const core::Envelope& e) {
  static const json none;
  auto it = e.value.find("data");
  return it != e.value.end() ? *it : none;
}

// Something that is not an object, or lacks the key, gives null, which lets callers test values
// without checking the shape first.
const json& member(const json& object, const char* key) {
  static const json none;
  if (!object.is_object()) return none;
  auto it = object.find(key);
  return it != object.end() ? *it : none;
}

std::string text_or_empty(const json& object, const char* key) {
  const json& v = member(object, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

// Both integer kinds are accepted because the JSON library stores them apart. A missing, negative
// or fractional value counts as 0, so -5 and 3.5 both give 0.
uint64_t size_or_zero(const json& object, const char* key) {
  const json& v = member(object, key);
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
  return 0;
}

// The first n characters, never cutting one in two.
std::string first_chars(std::string_view s, size_t n) {
  size_t cut = 0;
  for (size_t chars = 0; cut < s.size() && chars < n; ++chars) {
    // Steps over one lead byte, then over its continuation bytes (10xxxxxx). For "aéb" and n = 2,
    // cut goes to 1, then to 3, and the result is "aé" in three bytes.
    ++cut;
    while (cut < s.size() && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) ++cut;
  }
  return std::string(s.substr(0, cut));
}

}  // namespace

core::AppResult<json> docker_post(std::string_view path, const containers::Engine& engine) {
  return engine_request("POST", path, engine);
}

core::AppResult<json> docker_delete(std::string_view path, const containers::Engine& engine) {
  return engine_request("DELETE", path, engine);
}

core::AppResult<json> docker_action(std::string_view id, std::string_view op, const containers::Engine& engine) {
  core::AppResult<json> r = json();
  if (op == "remove")
    r = docker_delete(fmt::format("/containers/{}?v=false", id), engine);
  else if (std::find(kPostOps.begin(), kPostOps.end(), op) != kPostOps.end())
    r = docker_post(fmt::format("/containers/{}/{}", id, op), engine);
  else
    return core::AppError::invalid(fmt::format("Unsupported container operation: {}", op));
  if (!r) return std::move(r).error();
  return json::object();
}

core::AppResult<json> docker_image_remove(std::string_view id, const containers::Engine& engine) {
  auto removed = docker_delete(fmt::format("/images/{}", id), engine);
  if (!removed) return std::move(removed).error();
  auto presence = engine_request("GET", fmt::format("/images/{}/json", id), engine);
  const bool gone = !presence && engine_says_missing(presence.error());
  // The call itself succeeds even when the verification says "failed"; the caller has to read the
  // status.
  return json{{"removed", std::move(*removed)},
              {"verification", {{"status", gone ? "verified" : "failed"}, {"detail", "Image removal checked"}}}};
}

core::AppResult<json> docker_volume_remove(std::string_view name, const containers::Engine& engine) {
  if (!volume_users(name, engine).empty()) return core::AppError::make(core::ErrorCode::Protected, "Volume in use");
  auto r = docker_delete(fmt::format("/volumes/{}", name), engine);
  if (!r) return std::move(r).error();
  return json::object();
}

core::AppResult<json> docker_prune(std::string_view target, const containers::Engine& engine) {
  auto it = std::find_if(kPrune.begin(), kPrune.end(), [&](const PruneTarget& p) { return p.target == target; });
  if (it == kPrune.end()) return core::AppError::invalid("target");
  auto reply = docker_post(it->path, engine);
  if (!reply) return std::move(reply).error();
  // Copied out before the reply is moved into "deleted" below; a reply without the field gives a
  // null "reclaimed".
  json reclaimed = member(*reply, "SpaceReclaimed");
  return json{{"reclaimed", std::move(reclaimed)}, {"deleted", std::move(*reply)}};
}

std::vector<std::string> build_preview(const json& df) {
  return {fmt::format("Build cache: {} reclaimable", modules::fmt_bytes(size_or_zero(df, "build_cache_reclaimable")))};
}

std::vector<std::string> image_preview(const json& images) {
  std::vector<std::string> out;
  if (!images.is_array()) return out;
  for (const auto& image : images) {
    // Both flags must be present with the exact value: a missing one reads as null, which equals
    // neither true nor false, and the image is left out.
    if (member(image, "dangling") != true || member(image, "in_use") != false) continue;
    out.push_back(fmt::format("Image {} ({})", first_chars(text_or_empty(image, "id"), 19),
                              modules::fmt_bytes(size_or_zero(image, "size"))));
  }
  return out;
}

std::vector<std::string> container_preview(const json& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const auto& c : list) {
    const std::string state = text_or_empty(c, "state");
    // A missing state reads as an empty string and is skipped like a running or paused container.
    if (state != "exited" && state != "created" && state != "dead") continue;
    out.push_back(fmt::format("Container {} ({}, {})", text_or_empty(c, "name"), text_or_empty(c, "image"),
                              text_or_empty(c, "status")));
  }
  return out;
}

std::vector<std::string> network_preview(const json& networks) {
  std::vector<std::string> out;
  if (!networks.is_array()) return out;
  for (const auto& n : networks) {
    const json& count = member(n, "containers");
    // An unknown count is treated like a network in use. The three names below are Docker's own
    // networks, which a prune leaves alone.
    if (!count.is_number_integer() || count.get<int64_t>() != 0) continue;
    const std::string name = text_or_empty(n, "name");
    if (name == "bridge" || name == "host" || name == "none") continue;
    out.push_back(fmt::format("Network {}", name));
  }
  return out;
}

std::vector<std::string> prune_preview(std::string_view target, const containers::Engine& engine) {
  if (target == "build") {
    // Without the engine's figures there is nothing to preview.
    auto e = df(engine);
    const json& data = data_of(e);
    return data.is_object() ? build_preview(data) : std::vector<std::string>{};
  }
  if (target == "images") return image_preview(data_of(images(engine)));
  if (target == "containers") return container_preview(data_of(list(engine)));
  if (target == "networks") return network_preview(data_of(networks(engine)));
  return {};
}

}  // namespace actions::native

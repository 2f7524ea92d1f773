// What the planner and the verifier read about containers.
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "modules/containers/engine.hpp"

namespace containers {
namespace {

// A member as a signed 64-bit whole number, or the fallback.
int64_t whole(const core::json& object, const char* key, int64_t fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  if (it == object.end()) return fallback;
  // Unsigned numbers are tested first because is_number_integer is true for them as well, and a
  // value such as 9223372036854775808 does not fit int64_t. A fraction such as 1.5 fails both
  // tests and gives the fallback.
  if (it->is_number_unsigned()) {
    auto u = it->get<uint64_t>();
    return u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? static_cast<int64_t>(u) : fallback;
  }
  if (it->is_number_integer()) return it->get<int64_t>();
  return fallback;
}

// Engine sizes are far from the limits; a hostile reply must not overflow.
int64_t add(int64_t a, int64_t b) {
  int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // A sum can overflow just when both operands have the same sign, so b alone tells the direction:
  // the maximum plus 1 stays at the maximum.
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

const core::json& list_of(const core::json& reply, const char* key) {
  // The shared empty list outlives the call, so a missing key can still give a reference. A list
  // that is found is a reference into reply, which must outlive the loop over it.
  static const core::json empty = core::json::array();
  if (!reply.is_object()) return empty;
  auto it = reply.find(key);
  return it != reply.end() && it->is_array() ? *it : empty;
}

}  // namespace

void mask_env(core::json& record) {
  if (!record.is_object()) return;
  auto config = record.find("Config");
  if (config == record.end() || !config->is_object()) return;
  auto env = config->find("Env");
  if (env == config->end() || !env->is_array()) return;
  for (auto& entry : *env) {
    if (!entry.is_string()) continue;
    const std::string text = entry.get<std::string>();
    // The cut is at the first '=', so "A=b=c" has the name A. Without a '=' find gives npos and
    // the whole entry is taken as the name.
    const std::string name = text.substr(0, text.find('='));
    entry = core::util::is_secret_name(name) ? fmt::format("{}=••••", name) : core::util::redact(text);
  }
}

core::AppResult<core::json> inspect(std::string_view id, const Engine& engine) {
  // The id becomes part of the request path, so it is checked before the path is built.
  if (auto ok = core::util::validate_container_id(id); !ok) return std::move(ok).error();
  auto record = engine_request("GET", fmt::format("/containers/{}/json", id), engine);
  if (!record) return record;
  mask_env(*record);
  // The masked entries are final: the text redaction would rewrite their
  // bullets, so the environment sits out the pass over the rest.
  std::optional<core::json> env;
  if (record->is_object()) {
    auto config = record->find("Config");
    if (config != record->end() && config->is_object()) {
      auto e = config->find("Env");
      if (e != config->end() && e->is_array()) {
        // The move takes the list out of the record and the erase removes the emptied member; the
        // list goes back in after the redaction below.
        env = std::move(*e);
        config->erase(e);
      }
    }
  }
  core::json out = core::util::redact_value(*record);
  if (env) out["Config"]["Env"] = std::move(*env);
  return out;
}

std::optional<std::string> podman_state(const core::Host& host, std::string_view name) {
  // Podman names begin with a letter or digit; anything else could be read
  // as an option and names no container.
  if (!core::util::validate_container_id(name)) return std::nullopt;
  // The format makes podman print the state alone, and the trim below drops the line end after it.
  auto r =
      host.run("podman", {"inspect", "--format", "{{.State.Status}}", std::string(name)}, std::chrono::seconds(30));
  if (!r || r->code != 0) return std::nullopt;
  return core::util::trim(r->out);
}

core::json disk_use(const core::json& system_df) {
  int64_t images = 0, images_unused = 0, containers = 0, volumes = 0, build = 0, reclaimable = 0;
  for (const auto& image : list_of(system_df, "Images")) {
    int64_t size = whole(image, "Size", 0);
    images = add(images, size);
    // An image of 100 bytes with one container and one of 50 with none give images 150 and
    // images_unused 50. A missing count reads as 0, thus unused; a count of -1 does not.
    if (whole(image, "Containers", 0) == 0) images_unused = add(images_unused, size);
  }
  for (const auto& c : list_of(system_df, "Containers")) containers = add(containers, whole(c, "SizeRw", 0));
  for (const auto& v : list_of(system_df, "Volumes")) {
    auto usage = v.is_object() ? v.find("UsageData") : v.end();
    int64_t size = usage != v.end() ? whole(*usage, "Size", 0) : 0;
    // A negative size, such as -1 for a volume the engine has not measured, is left out so that it
    // cannot lower the sum.
    if (size > 0) volumes = add(volumes, size);
  }
  for (const auto& b : list_of(system_df, "BuildCache")) {
    int64_t size = whole(b, "Size", 0);
    build = add(build, size);
    auto in_use = b.is_object() ? b.find("InUse") : b.end();
    // Anything but a plain true counts as reclaimable, an absent InUse included.
    if (in_use == b.end() || *in_use != true) reclaimable = add(reclaimable, size);
  }
  core::json out = core::json::object();
  out["images"] = images;
  out["images_unused"] = images_unused;
  out["containers"] = containers;
  out["volumes"] = volumes;
  out["build_cache"] = build;
  out["build_cache_reclaimable"] = reclaimable;
  // The unused and reclaimable figures are parts of images and build, so adding them here would
  // count those bytes twice.
  out["total"] = add(add(images, containers), add(volumes, build));
  return out;
}

uint64_t docker_disk_total(const Engine& engine) {
  auto reply = engine_request("GET", "/system/df", engine);
  if (!reply) return 0;
  int64_t total = disk_use(*reply)["total"].get<int64_t>();
  return total > 0 ? static_cast<uint64_t>(total) : 0;
}

}  // namespace containers

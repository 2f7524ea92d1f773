#pragma once
// The Docker actions: changes sent to the engine, and the previews the
// planner shows before them. No exec or attach endpoint is ever called: a
// command run inside a container is root-equivalent.
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json_fwd.hpp"
#include "modules/containers/engine.hpp"

namespace actions::native {

// One POST or DELETE to the engine; the reply as engine_request judges it.
core::AppResult<core::json> docker_post(std::string_view path, const containers::Engine& engine = {});
core::AppResult<core::json> docker_delete(std::string_view path, const containers::Engine& engine = {});

// start, stop, restart, pause, unpause (POST "/containers/{id}/{op}") or
// remove (DELETE "/containers/{id}?v=false": anonymous volumes kept). {} on
// success. Another word is invalid_input.
core::AppResult<core::json> docker_action(std::string_view id, std::string_view op, const containers::Engine& engine = {});
// DELETE "/images/{id}", then the image looked up again: "verified" only
// when the engine answers that it no longer knows it (404); a lookup that
// fails otherwise (engine gone, time-out, 500) proves nothing: "failed".
core::AppResult<core::json> docker_image_remove(std::string_view id, const containers::Engine& engine = {});
// protected "Volume in use" while a container mounts it; else DELETE.
core::AppResult<core::json> docker_volume_remove(std::string_view name, const containers::Engine& engine = {});
// The engine's prune of "build", "images", "networks" or "containers"
// (never volumes): {reclaimed, deleted}. Another target is invalid_input
// "target", before any request.
core::AppResult<core::json> docker_prune(std::string_view target, const containers::Engine& engine = {});
// One line per thing a prune of the target is expected to remove; empty
// when the engine cannot be read or the target is unknown.
std::vector<std::string> prune_preview(std::string_view target, const containers::Engine& engine = {});

// The prune preview lines over query data already read: the data of
// containers.df (build), containers.images, containers.list and
// containers.networks.
std::vector<std::string> build_preview(const core::json& df);
std::vector<std::string> image_preview(const core::json& images);
std::vector<std::string> container_preview(const core::json& list);
std::vector<std::string> network_preview(const core::json& networks);

}  // namespace actions::native

#pragma once
// The Docker queries: the engine, its containers, logs, health, images,
// volumes, networks, disk use, Compose projects and live statistics. Each
// reads the engine named by its argument (the queries pass the fixed
// socket) and answers an envelope: a failed first request gives the
// availability reply, never an error.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/json_fwd.hpp"
#include "modules/containers/engine.hpp"

namespace containers {

core::Envelope overview(const Engine& engine = {});
core::Envelope list(const Engine& engine = {});
// The last lines of a container's output, decoded and redacted; lines is
// held to 10..5000.
core::Envelope logs(std::string_view id, uint64_t lines, const Engine& engine = {});
core::Envelope health(const Engine& engine = {});

core::Envelope images(const Engine& engine = {});
core::Envelope volumes(const Engine& engine = {});
core::Envelope networks(const Engine& engine = {});
core::Envelope df(const Engine& engine = {});
// The names of the containers that mount the volume; empty when the engine
// cannot say.
std::vector<std::string> volume_users(std::string_view volume, const Engine& engine = {});

core::Envelope compose_projects(const Engine& engine = {});

// One row per running container, their statistics read in parallel.
core::Envelope stats(const Engine& engine = {});
// One container's row (the summary from the engine's list); a failed read
// gives the row with its defaults.
core::json container_stats(const core::json& container, const Engine& engine = {});

}  // namespace containers

/*
 * Binds the "containers.*" query names to the functions that answer them. Each row's adapter calls
 * a function that takes the host first and then the request's arguments. The Docker functions want
 * an Engine instead, so small wrappers build one from the host for each call and pass the result
 * on unchanged. No state is kept between calls.
 */
#include "modules/containers/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/containers/docker.hpp"
#include "modules/containers/engine.hpp"
#include "modules/containers/podman.hpp"
#include "modules/row.hpp"

namespace containers {
namespace {
using modules::adapt;
using modules::Api;
using modules::Windows;
namespace arg = modules::arg;

// The rows read the engine on its fixed socket, and ask the host for its
// programs.
Engine on(const core::Host& host) { return engine_of(host); }
// The wrappers exist because the table needs functions that begin with a Host. The Engine is a
// temporary that lives until the wrapped call has returned.
core::Envelope overview_now(const core::Host& host) { return overview(on(host)); }
core::Envelope list_now(const core::Host& host) { return list(on(host)); }
core::AppResult<core::json> inspect_now(const core::Host& host, std::string_view id) { return inspect(id, on(host)); }
core::Envelope logs_now(const core::Host& host, std::string_view id, uint64_t lines) {
  return logs(id, lines, on(host));
}
core::Envelope health_now(const core::Host& host) { return health(on(host)); }
core::Envelope images_now(const core::Host& host) { return images(on(host)); }
core::Envelope volumes_now(const core::Host& host) { return volumes(on(host)); }
core::Envelope networks_now(const core::Host& host) { return networks(on(host)); }
core::Envelope df_now(const core::Host& host) { return df(on(host)); }
core::Envelope compose_now(const core::Host& host) { return compose_projects(on(host)); }
core::Envelope stats_now(const core::Host& host) { return stats(on(host)); }

// The arguments given to adapt follow the order of the function's parameters after the host: for
// logs first the id, then lines with 300 as its fallback. The podman function already takes a Host
// and needs no wrapper.
constexpr modules::QueryRow kRows[] = {
    {"containers.overview", adapt<&overview_now>(), Windows::no, Api::read},
    {"containers.list", adapt<&list_now>(), Windows::no, Api::read},
    {"containers.inspect", adapt<&inspect_now>(arg::text<"id">), Windows::no, Api::read},
    {"containers.logs", adapt<&logs_now>(arg::text<"id">, arg::unsigned_or<"lines", 300>), Windows::no, Api::read},
    {"containers.health", adapt<&health_now>(), Windows::no, Api::read},
    {"containers.images", adapt<&images_now>(), Windows::no, Api::read},
    {"containers.volumes", adapt<&volumes_now>(), Windows::no, Api::read},
    {"containers.networks", adapt<&networks_now>(), Windows::no, Api::read},
    {"containers.df", adapt<&df_now>(), Windows::no, Api::read},
    {"containers.compose", adapt<&compose_now>(), Windows::no, Api::read},
    {"containers.stats", adapt<&stats_now>(), Windows::no, Api::read},
    {"containers.podman", adapt<&podman>(), Windows::no, Api::read},
};

}  // namespace

// The span points at the table, which has static storage, so it stays valid for the whole run.
std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace containers

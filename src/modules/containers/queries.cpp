#include "modules/containers/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/containers/docker.hpp"
#include "modules/containers/engine.hpp"
#include "modules/containers/podman.hpp"
#include "modules/containers/virt.hpp"
#include "modules/row.hpp"

namespace containers {
namespace {
using modules::adapt;
using modules::Api;
using modules::Windows;
namespace arg = modules::arg;

// The rows read the engine on its fixed socket.
core::Envelope overview_now() { return overview(); }
core::Envelope list_now() { return list(); }
core::AppResult<core::json> inspect_now(std::string_view id) { return inspect(id); }
core::Envelope logs_now(std::string_view id, uint64_t lines) { return logs(id, lines); }
core::Envelope health_now() { return health(); }
core::Envelope images_now() { return images(); }
core::Envelope volumes_now() { return volumes(); }
core::Envelope networks_now() { return networks(); }
core::Envelope df_now() { return df(); }
core::Envelope compose_now() { return compose_projects(); }
core::Envelope stats_now() { return stats(); }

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
    {"virt.capabilities", adapt<&virt_caps>(), Windows::no, Api::read},
    {"virt.vms", adapt<&vms>(), Windows::no, Api::read},
    {"virt.vm_details", adapt<&vm_details>(arg::text<"name">), Windows::no, Api::read},
    {"virt.virtualbox", adapt<&virtualbox>(), Windows::no, Api::read},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace containers

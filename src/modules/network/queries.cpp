#include "modules/network/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/network/routes.hpp"
#include "modules/network/sockets.hpp"
#include "modules/row.hpp"

namespace network {
namespace {
using modules::adapt;

core::Envelope connections_here() { return connections(); }
core::Envelope per_process_here() { return per_process(); }

constexpr modules::QueryRow kRows[] = {
    {"network.connections", adapt<&connections_here>()},
    {"network.process_usage", adapt<&per_process_here>()},
    {"network.routes", adapt<&routes>()},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace network

#include "modules/security/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/network/sockets.hpp"
#include "modules/row.hpp"
#include "modules/security/listening.hpp"

namespace security {
namespace {
using modules::adapt;

core::Envelope connections_here() { return network::connections(); }
core::Envelope listening_here() { return listening(); }

constexpr modules::QueryRow kRows[] = {
    {"security.connections", adapt<&connections_here>()},
    {"security.ports", adapt<&listening_here>()},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace security

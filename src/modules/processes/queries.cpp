/*
 * Binds each "processes.*" query name to the function that answers it, in one constant table that
 * queries() hands out as a view.
 */
#include "modules/processes/queries.hpp"

#include <nlohmann/json.hpp>

#include "core/json_stream.hpp"
#include "modules/processes/details.hpp"
#include "modules/processes/listing.hpp"
#include "modules/processes/memory.hpp"
#include "modules/processes/top.hpp"
#include "modules/row.hpp"

namespace processes {
namespace {
using modules::adapt;
using modules::Api;
namespace arg = modules::arg;

// Gives the table a function with exactly these parameters to take the address of, the pid coming
// from the row's argument reader.
core::Envelope details_of(const core::Host& host, uint32_t pid) { return details(host, pid); }

// The Windows build answers these from the platform's own process list.
constexpr modules::QueryRow kRows[] = {
    {"processes.list", adapt<&list>(), modules::Windows::yes, Api::read},
    {"processes.tree", adapt<&tree>(), modules::Windows::yes, Api::read},
    {"processes.top", adapt<&top>(), modules::Windows::yes, Api::read},
    {"processes.details", adapt<&details_of>(arg::unsigned32_or<"pid", 0>), modules::Windows::yes, Api::read},
    {"processes.leaks", adapt<&leak_indicators>(), modules::Windows::yes, Api::read},
};

}  // namespace

// The span stays valid after the return because kRows has static storage.
std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace processes

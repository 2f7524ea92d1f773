#include "modules/devtools/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/devtools/environment.hpp"
#include "modules/row.hpp"

namespace devtools {
namespace {
using modules::adapt;

core::Envelope env_here() { return env("/"); }

constexpr modules::QueryRow kRows[] = {
    {"devtools.env", adapt<&env_here>()},
    {"devtools.path", adapt<&path>()},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace devtools

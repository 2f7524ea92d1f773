#include "modules/updates/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/row.hpp"
#include "modules/updates/kernels.hpp"

namespace updates {
namespace {
using modules::adapt;
using modules::Windows;

constexpr modules::QueryRow kRows[] = {
    {"updates.kernels", adapt<&updates::kernels>(), Windows::no},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace updates

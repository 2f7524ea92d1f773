#include "modules/settings/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/row.hpp"
#include "modules/settings/panels.hpp"

namespace settings {
namespace {
using modules::adapt;

// The handlers read the machine below a root folder; the rows ask about this one.
template <core::Envelope (*F)(const std::filesystem::path&)>
core::Envelope here() {
  return F("/");
}

constexpr modules::QueryRow kRows[] = {
    {"settings.panels", adapt<&here<&panels>>()},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace settings

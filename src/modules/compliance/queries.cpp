#include "modules/compliance/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/compliance/password.hpp"
#include "modules/row.hpp"

namespace compliance {
namespace {
using modules::adapt;
using modules::Windows;

constexpr modules::QueryRow kRows[] = {
    {"security.password_policy", adapt<&compliance::password_policy>(), Windows::no},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace compliance

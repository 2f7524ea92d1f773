/*
 * Ties two compliance query names to their handlers in a constant table and hands that table out.
 */
#include "modules/compliance/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/compliance/password.hpp"
#include "modules/compliance/validation.hpp"
#include "modules/row.hpp"

namespace compliance {
namespace {
using modules::adapt;
using modules::Windows;

constexpr modules::QueryRow kRows[] = {
    {"security.password_policy", adapt<&compliance::password_policy>(), Windows::no},
    {"settings.validation", adapt<&compliance::config_validation>(), Windows::no},
};

}  // namespace

// The span points into static storage, so callers may keep it.
std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace compliance

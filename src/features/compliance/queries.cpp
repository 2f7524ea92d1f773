/*
 * Binds the compliance queries' public names to the functions that answer them. The rows are built
 * at compile time and handed out by queries() as a span, with adapt turning each function into the
 * form a row holds.
 */
#include "features/compliance/queries.hpp"

#include <nlohmann/json.hpp>

#include "features/compliance/checklist.hpp"
#include "features/compliance/lifecycle.hpp"
#include "features/compliance/password.hpp"
#include "features/compliance/products.hpp"
#include "features/compliance/validation.hpp"
#include "features/compliance/vulnerabilities.hpp"
#include "modules/row.hpp"

namespace compliance {
namespace {
using modules::adapt;
using modules::Api;
using modules::Windows;

// A new query needs its header included above and a row here.
constexpr modules::QueryRow kRows[] = {
    {"security.password_policy", adapt<&compliance::password_policy>(), Windows::no, Api::read},
    {"settings.validation", adapt<&compliance::config_validation>(), Windows::no, Api::read},
    {"security.antivirus", adapt<&compliance::antivirus>(), Windows::no, Api::read},
    {"updates.lifecycle", adapt<&compliance::lifecycle>(), Windows::no, Api::read},
    {"security.vulnerabilities", adapt<&compliance::vulnerabilities>(), Windows::no, Api::read},
    {"security.compliance", adapt<&compliance::compliance>(), Windows::no, Api::read},
};

}  // namespace

// The span stays valid for the whole run because kRows has static storage.
std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace compliance

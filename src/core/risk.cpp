/*
 * Gives a Risk its lower-case name from a table built at compile time.
 */
#include "core/risk.hpp"

#include "core/util/enum_names.hpp"

namespace core {
namespace {
constexpr auto kRisks = util::enum_names<Risk>("low", "medium", "high", "critical");
}  // namespace

std::string_view risk_name(Risk r) { return kRisks.name(r); }

}  // namespace core

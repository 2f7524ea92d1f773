#pragma once
// The change-tracking module's query rows ("changes.*").
#include <span>

#include "modules/row.hpp"

namespace changes {

std::span<const modules::QueryRow> queries();

}  // namespace changes

#pragma once
// The reports module's query rows.
#include <span>

#include "modules/row.hpp"

namespace reports {

std::span<const modules::QueryRow> queries();

}  // namespace reports

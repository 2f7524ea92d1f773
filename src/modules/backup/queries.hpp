#pragma once
// The backup module's query rows.
#include <span>

#include "modules/row.hpp"

namespace backup {

std::span<const modules::QueryRow> queries();

}  // namespace backup

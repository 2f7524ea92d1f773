#pragma once
// The security module's query rows ("security.*").
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace security {

std::span<const modules::QueryRow> queries();

}  // namespace security

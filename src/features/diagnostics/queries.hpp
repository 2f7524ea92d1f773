#pragma once
// The diagnostics' query rows (the logs page's issues, recommendations,
// report and the histories of repairs and diagnostics).
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace diagnostics {

std::span<const modules::QueryRow> queries();

}  // namespace diagnostics

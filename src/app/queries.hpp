#pragma once
// The application's own query rows ("app.*").
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace app {

std::span<const modules::QueryRow> queries();

}  // namespace app

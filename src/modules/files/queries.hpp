#pragma once
// The files module's query rows ("files.*").
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace files {

std::span<const modules::QueryRow> queries();

}  // namespace files

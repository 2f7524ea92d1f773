#pragma once
// The query row of one package opened in the software page ("software.details").
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace package_details {

std::span<const modules::QueryRow> queries();

}  // namespace package_details

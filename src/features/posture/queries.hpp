#pragma once
// The security score's and overview's query rows.
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace posture {

std::span<const modules::QueryRow> queries();

}  // namespace posture

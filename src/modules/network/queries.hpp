#pragma once
// The network module's query rows ("network.*").
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace network {

std::span<const modules::QueryRow> queries();

}  // namespace network

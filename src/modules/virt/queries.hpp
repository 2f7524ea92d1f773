#pragma once
// The virtual machine module's query rows ("virt.*").
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace virt {

std::span<const modules::QueryRow> queries();

}  // namespace virt

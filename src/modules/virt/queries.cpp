/*
 * Ties the "virt.*" query names to the functions declared in virt.hpp, in one constant table. Each
 * row is a read marked Windows::no, and windows::supported returns false for a row so marked.
 */
#include "modules/virt/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/row.hpp"
#include "modules/virt/virt.hpp"

namespace virt {
namespace {
using modules::adapt;
using modules::Api;
using modules::Windows;
namespace arg = modules::arg;

constexpr modules::QueryRow kRows[] = {
    {"virt.capabilities", adapt<&virt_caps>(), Windows::no, Api::read},
    {"virt.vms", adapt<&vms>(), Windows::no, Api::read},
    {"virt.vm_details", adapt<&vm_details>(arg::text<"name">), Windows::no, Api::read},
    {"virt.virtualbox", adapt<&virtualbox>(), Windows::no, Api::read},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace virt

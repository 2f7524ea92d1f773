#pragma once
// Kernel modules that the machine cannot do without (graphics, storage,
// file systems, input, the usual network cards): the planner refuses to
// unload them and the module list marks them protected. No state; any thread.
#include <string>
#include <string_view>

namespace hardware {

// A kernel module's name as modprobe and /sys/module spell it: every "-" is "_".
std::string module_name(std::string_view name);
bool is_critical_module(std::string_view name);

}  // namespace hardware

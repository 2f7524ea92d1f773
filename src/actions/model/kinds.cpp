// The operation enums: their names and their reading.
#include <array>

#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "core/json_read.hpp"

namespace actions {
namespace {

namespace jr = core::json_read;

constexpr std::array<std::string_view, 9> kServiceOps = {
    "start", "stop", "restart", "reload", "enable", "disable", "mask", "unmask", "reset_failed"};
constexpr std::array<std::string_view, 5> kSignals = {"term", "kill", "stop", "cont", "hup"};
constexpr std::array<std::string_view, 6> kContainerOps = {"start", "stop",    "restart",
                                                           "pause", "unpause", "remove"};
constexpr std::array<std::string_view, 6> kVmOps = {"start",     "shutdown", "reboot",
                                                    "force_off", "suspend",  "resume"};

template <class E>
core::AppResult<E> read_op_impl(const core::json& value) {
  const auto names = op_names<E>();
  const core::json* payload = nullptr;
  std::string_view name;
  if (value.is_string()) {
    name = value.get_ref<const std::string&>();
  } else if (value.is_object()) {
    if (value.size() != 1)
      return core::AppError::invalid(jr::invalid_value(value, "map with a single key"));
    name = value.begin().key();
    payload = &value.begin().value();
  } else {
    return core::AppError::invalid(jr::invalid_type(value, "string or map"));
  }
  std::size_t i = 0;
  while (i < names.size() && names[i] != name) ++i;
  if (i == names.size()) return core::AppError::invalid(jr::unknown_variant(name, jr::one_of(names)));
  if (payload && !payload->is_null() && !(payload->is_object() && payload->empty()))
    return core::AppError::invalid(jr::invalid_type(*payload, "unit"));
  return static_cast<E>(i);
}

}  // namespace

template <>
std::span<const std::string_view> op_names<ServiceOp>() {
  return kServiceOps;
}
template <>
std::span<const std::string_view> op_names<Signal>() {
  return kSignals;
}
template <>
std::span<const std::string_view> op_names<ContainerOp>() {
  return kContainerOps;
}
template <>
std::span<const std::string_view> op_names<VmOp>() {
  return kVmOps;
}

template <class E>
core::AppResult<E> read_op(const core::json& value) {
  return read_op_impl<E>(value);
}
template core::AppResult<ServiceOp> read_op<ServiceOp>(const core::json&);
template core::AppResult<Signal> read_op<Signal>(const core::json&);
template core::AppResult<ContainerOp> read_op<ContainerOp>(const core::json&);
template core::AppResult<VmOp> read_op<VmOp>(const core::json&);

}  // namespace actions

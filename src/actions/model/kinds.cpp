// The operation enums: their names and their reading.
#include <array>

#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "core/json_read.hpp"
#include "core/util/enum_names.hpp"

namespace actions {
namespace {

namespace jr = core::json_read;

// read_op looks a name up in these tables, and the error for an unknown name lists the whole
// table, so changing a string here changes both what input is accepted and what the message
// offers.
constexpr auto kServiceOps = core::util::enum_names<ServiceOp>(
    "start", "stop", "restart", "reload", "enable", "disable", "mask", "unmask", "reset_failed");
constexpr auto kSignals = core::util::enum_names<Signal>("term", "kill", "stop", "cont", "hup");
constexpr auto kContainerOps =
    core::util::enum_names<ContainerOp>("start", "stop", "restart", "pause", "unpause", "remove");
constexpr auto kVmOps = core::util::enum_names<VmOp>("start", "shutdown", "reboot", "force_off", "suspend", "resume");

// Overloads that pick the table by enum type at compile time. The argument's value is ignored,
// which is why callers pass a plain E{}. A new operation enum needs its own overload before
// read_op can be instantiated for it.
constexpr const auto& names_of(ServiceOp) { return kServiceOps; }
constexpr const auto& names_of(Signal) { return kSignals; }
constexpr const auto& names_of(ContainerOp) { return kContainerOps; }
constexpr const auto& names_of(VmOp) { return kVmOps; }

// Accepts an operation as a bare string or as an object with one key: "stop", {"stop": null} and
// {"stop": {}} all give the same result. The name is checked before the payload, so {"fly": 3} is
// reported as an unknown variant, while {"stop": 3} is reported as a payload of the wrong type.
template <class E, std::size_t N>
core::AppResult<E> read_op_impl(const core::json& value, const core::util::EnumNames<E, N>& names) {
  // Stays null for the string form, which has no payload, and so switches off the last check.
  const core::json* payload = nullptr;
  std::string_view name;
  if (value.is_string()) {
    name = value.get_ref<const std::string&>();
  } else if (value.is_object()) {
    // Must come before begin() is dereferenced: an empty object has no first entry, and with two
    // keys the choice of operation would be ambiguous.
    if (value.size() != 1)
      return core::AppError::invalid(jr::invalid_value(value, "map with a single key"));
    name = value.begin().key();
    payload = &value.begin().value();
  } else {
    return core::AppError::invalid(jr::invalid_type(value, "string or map"));
  }
  auto op = names.from_name(name);
  if (!op) return core::AppError::invalid(jr::unknown_variant(name, jr::one_of(names.all())));
  if (payload && !payload->is_null() && !(payload->is_object() && payload->empty()))
    return core::AppError::invalid(jr::invalid_type(*payload, "unit"));
  return *op;
}

}  // namespace

// The listing uses the same table as the reader, so the names handed out and the names accepted
// cannot drift apart.
template <>
std::span<const std::string_view> op_names<ServiceOp>() {
  return names_of(ServiceOp{}).all();
}
template <>
std::span<const std::string_view> op_names<Signal>() {
  return names_of(Signal{}).all();
}
template <>
std::span<const std::string_view> op_names<ContainerOp>() {
  return names_of(ContainerOp{}).all();
}
template <>
std::span<const std::string_view> op_names<VmOp>() {
  return names_of(VmOp{}).all();
}

template <class E>
core::AppResult<E> read_op(const core::json& value) {
  return read_op_impl(value, names_of(E{}));
}
// The template body is visible in this source file alone, so these instantiations are what lets
// other sources, such as read_enum in read.cpp, link against read_op. A new operation enum needs a
// line here too.
template core::AppResult<ServiceOp> read_op<ServiceOp>(const core::json&);
template core::AppResult<Signal> read_op<Signal>(const core::json&);
template core::AppResult<ContainerOp> read_op<ContainerOp>(const core::json&);
template core::AppResult<VmOp> read_op<VmOp>(const core::json&);

}  // namespace actions

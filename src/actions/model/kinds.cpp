// The kind table built from kind_table.hpp, and the operation enums.
#include <array>
#include <cstdlib>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "actions/wire.hpp"
#include "core/util/enum_names.hpp"

namespace actions {
namespace {

constexpr auto kServiceOps = core::util::enum_names<ServiceOp>(
    "start", "stop", "restart", "reload", "enable", "disable", "mask", "unmask", "reset_failed");
constexpr auto kSignals = core::util::enum_names<Signal>("term", "kill", "stop", "cont", "hup");
constexpr auto kContainerOps =
    core::util::enum_names<ContainerOp>("start", "stop", "restart", "pause", "unpause", "remove");
constexpr auto kVmOps = core::util::enum_names<VmOp>("start", "shutdown", "reboot", "force_off", "suspend", "resume");

struct TypeName {
  std::string_view name;
  FieldType type;
};
constexpr std::array<TypeName, 14> kTypeNames = {{
    {"text", FieldType::Text},
    {"opt", FieldType::OptText},
    {"bool", FieldType::Bool},
    {"u32", FieldType::U32},
    {"u64", FieldType::U64},
    {"usize", FieldType::Usize},
    {"i32", FieldType::I32},
    {"f64", FieldType::F64},
    {"list", FieldType::List},
    {"service_op", FieldType::ServiceOp},
    {"signal", FieldType::Signal},
    {"container_op", FieldType::ContainerOp},
    {"vm_op", FieldType::VmOp},
    {"manifest", FieldType::Manifest},
}};

[[noreturn]] void bad_table(std::string_view what) {
  // The table is compiled in; a bad row is a build mistake caught by the tests.
  throw std::logic_error("action kind table: " + std::string(what));
}

FieldValue parse_default(FieldType type, std::string_view text) {
  switch (type) {
    case FieldType::Bool:
      if (text == "false") return false;
      if (text == "true") return true;
      break;
    case FieldType::U32:
    case FieldType::U64:
    case FieldType::Usize: {
      std::uint64_t n = 0;
      if (text.empty()) break;
      for (char c : text) {
        if (c < '0' || c > '9') bad_table(text);
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
      }
      return n;
    }
    case FieldType::List:
      if (text == "[]") return std::vector<std::string>{};
      break;
    case FieldType::Text:
      return std::string(text);
    default:
      break;
  }
  bad_table(text);
}

std::vector<FieldInfo> parse_fields(std::string_view spec) {
  std::vector<FieldInfo> fields;
  while (!spec.empty()) {
    auto sp = spec.find(' ');
    std::string_view item = spec.substr(0, sp);
    spec = sp == std::string_view::npos ? std::string_view() : spec.substr(sp + 1);
    auto colon = item.find(':');
    if (colon == std::string_view::npos) bad_table(item);
    std::string_view name = item.substr(0, colon);
    std::string_view rest = item.substr(colon + 1);
    auto eq = rest.find('=');
    std::string_view tname = rest.substr(0, eq);
    FieldInfo f{std::string(name), FieldType::Text, Presence::Required, FieldValue{}};
    bool known = false;
    for (const auto& t : kTypeNames)
      if (t.name == tname) {
        f.type = t.type;
        known = true;
      }
    if (!known) bad_table(item);
    if (f.type == FieldType::OptText) {
      f.presence = Presence::Optional;
      f.default_value = std::optional<std::string>{};
    }
    if (eq != std::string_view::npos) {
      f.presence = Presence::Defaulted;
      f.default_value = parse_default(f.type, rest.substr(eq + 1));
    }
    fields.push_back(std::move(f));
  }
  return fields;
}

// "SetGsetting" -> "set_gsetting".
std::string snake(std::string_view variant) {
  std::string out;
  for (std::size_t i = 0; i < variant.size(); ++i) {
    char c = variant[i];
    if (c >= 'A' && c <= 'Z') {
      if (i) out += '_';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<KindInfo> build_table() {
  struct Row {
    Kind kind;
    std::string_view variant, spec;
  };
  static constexpr Row kRows[] = {
#define ZORQ_KIND_ROW(variant, fields) {Kind::variant, #variant, fields},
      ZORQ_ACTION_KINDS(ZORQ_KIND_ROW)
#undef ZORQ_KIND_ROW
  };
  std::vector<KindInfo> table;
  table.reserve(kKindCount);
  for (const auto& r : kRows)
    table.push_back(KindInfo{r.kind, table.size(), std::string(r.variant), snake(r.variant),
                             parse_fields(r.spec)});
  return table;
}

const std::vector<KindInfo>& table() {
  static const std::vector<KindInfo> t = build_table();
  return t;
}

template <class E, std::size_t N>
core::AppResult<E> read_op_impl(const core::json& value, const core::util::EnumNames<E, N>& names) {
  const core::json* payload = nullptr;
  std::string_view name;
  if (value.is_string()) {
    name = value.get_ref<const std::string&>();
  } else if (value.is_object()) {
    if (value.size() != 1)
      return core::AppError::invalid("invalid value: map, expected map with a single key");
    name = value.begin().key();
    payload = &value.begin().value();
  } else {
    return core::AppError::invalid(wire::invalid_type(value, "string or map"));
  }
  auto op = names.from_name(name);
  if (!op) return core::AppError::invalid(wire::unknown_variant(name, wire::one_of(names.all())));
  if (payload && !payload->is_null() && !(payload->is_object() && payload->empty()))
    return core::AppError::invalid(wire::invalid_type(*payload, "unit"));
  return *op;
}

}  // namespace

template <>
std::span<const std::string_view> op_names<ServiceOp>() {
  return kServiceOps.all();
}
template <>
std::span<const std::string_view> op_names<Signal>() {
  return kSignals.all();
}
template <>
std::span<const std::string_view> op_names<ContainerOp>() {
  return kContainerOps.all();
}
template <>
std::span<const std::string_view> op_names<VmOp>() {
  return kVmOps.all();
}

template <>
core::AppResult<ServiceOp> read_op<ServiceOp>(const core::json& v) {
  return read_op_impl<ServiceOp>(v, kServiceOps);
}
template <>
core::AppResult<Signal> read_op<Signal>(const core::json& v) {
  return read_op_impl<Signal>(v, kSignals);
}
template <>
core::AppResult<ContainerOp> read_op<ContainerOp>(const core::json& v) {
  return read_op_impl<ContainerOp>(v, kContainerOps);
}
template <>
core::AppResult<VmOp> read_op<VmOp>(const core::json& v) {
  return read_op_impl<VmOp>(v, kVmOps);
}

template <class E>
core::json op_value(E op) {
  return core::json(std::string(op_name(op)));
}
template core::json op_value<ServiceOp>(ServiceOp);
template core::json op_value<Signal>(Signal);
template core::json op_value<ContainerOp>(ContainerOp);
template core::json op_value<VmOp>(VmOp);

std::span<const KindInfo> kinds() { return table(); }

const KindInfo& kind_info(Kind k) { return table()[static_cast<std::size_t>(k)]; }

std::optional<Kind> kind_from_name(std::string_view name) {
  for (const auto& k : table())
    if (k.name == name) return k.kind;
  return std::nullopt;
}

}  // namespace actions

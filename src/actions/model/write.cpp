// Writing an action (JSON value and compact text), its kind name, the redacted
// copy, typed field access and building an action in code.
#include <cmath>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "actions/wire.hpp"

namespace actions {
namespace {

core::json field_value(const FieldInfo& f, const FieldValue& v) {
  switch (f.type) {
    case FieldType::Text:
      return std::get<std::string>(v);
    case FieldType::OptText: {
      const auto& o = std::get<std::optional<std::string>>(v);
      return o ? core::json(*o) : core::json(nullptr);
    }
    case FieldType::Bool:
      return std::get<bool>(v);
    case FieldType::U32:
    case FieldType::U64:
    case FieldType::Usize:
      return std::get<std::uint64_t>(v);
    case FieldType::I32:
      return std::get<std::int32_t>(v);
    case FieldType::F64: {
      double d = std::get<double>(v);
      return std::isfinite(d) ? core::json(d) : core::json(nullptr);
    }
    case FieldType::List:
      return std::get<std::vector<std::string>>(v);
    case FieldType::ServiceOp:
      return op_value(std::get<ServiceOp>(v));
    case FieldType::Signal:
      return op_value(std::get<Signal>(v));
    case FieldType::ContainerOp:
      return op_value(std::get<ContainerOp>(v));
    case FieldType::VmOp:
      return op_value(std::get<VmOp>(v));
    case FieldType::Manifest:
      return std::get<software::Manifest>(v).to_value();
  }
  return nullptr;
}

void append_field(std::string& out, const FieldInfo& f, const FieldValue& v) {
  switch (f.type) {
    case FieldType::Text:
      wire::append_string(out, std::get<std::string>(v));
      return;
    case FieldType::OptText: {
      const auto& o = std::get<std::optional<std::string>>(v);
      if (o)
        wire::append_string(out, *o);
      else
        out += "null";
      return;
    }
    case FieldType::Bool:
      out += std::get<bool>(v) ? "true" : "false";
      return;
    case FieldType::U32:
    case FieldType::U64:
    case FieldType::Usize:
      out += std::to_string(std::get<std::uint64_t>(v));
      return;
    case FieldType::I32:
      out += std::to_string(std::get<std::int32_t>(v));
      return;
    case FieldType::F64:
      wire::append_f64(out, std::get<double>(v));
      return;
    case FieldType::List: {
      const auto& items = std::get<std::vector<std::string>>(v);
      out += '[';
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        wire::append_string(out, items[i]);
      }
      out += ']';
      return;
    }
    case FieldType::ServiceOp:
      wire::append_string(out, op_name(std::get<ServiceOp>(v)));
      return;
    case FieldType::Signal:
      wire::append_string(out, op_name(std::get<Signal>(v)));
      return;
    case FieldType::ContainerOp:
      wire::append_string(out, op_name(std::get<ContainerOp>(v)));
      return;
    case FieldType::VmOp:
      wire::append_string(out, op_name(std::get<VmOp>(v)));
      return;
    case FieldType::Manifest:
      std::get<software::Manifest>(v).serialize(out);
      return;
  }
}

// The variant alternative each field type is held in.
std::size_t alternative(FieldType t) {
  switch (t) {
    case FieldType::Text:
      return 0;
    case FieldType::OptText:
      return 1;
    case FieldType::Bool:
      return 2;
    case FieldType::U32:
    case FieldType::U64:
    case FieldType::Usize:
      return 3;
    case FieldType::I32:
      return 4;
    case FieldType::F64:
      return 5;
    case FieldType::List:
      return 6;
    case FieldType::ServiceOp:
      return 7;
    case FieldType::Signal:
      return 8;
    case FieldType::ContainerOp:
      return 9;
    case FieldType::VmOp:
      return 10;
    case FieldType::Manifest:
      return 11;
  }
  return 0;
}

// Code may hand an integer field any integer alternative; hold it to range.
bool coerce(const FieldInfo& f, FieldValue& v) {
  const std::size_t want = alternative(f.type);
  if (f.type == FieldType::OptText && v.index() == 0) {
    v = std::optional<std::string>(std::get<std::string>(std::move(v)));
    return true;
  }
  if (v.index() == want) {
    return f.type != FieldType::U32 ||
           std::get<std::uint64_t>(v) <= std::numeric_limits<std::uint32_t>::max();
  }
  if (want == 3 && v.index() == 4) {
    auto n = std::get<std::int32_t>(v);
    if (n < 0) return false;
    v = static_cast<std::uint64_t>(n);
    return true;
  }
  if (want == 4 && v.index() == 3) {
    auto n = std::get<std::uint64_t>(v);
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return false;
    v = static_cast<std::int32_t>(n);
    return true;
  }
  if (want == 5 && (v.index() == 3 || v.index() == 4)) {
    v = v.index() == 3 ? static_cast<double>(std::get<std::uint64_t>(v))
                       : static_cast<double>(std::get<std::int32_t>(v));
    return true;
  }
  return false;
}

}  // namespace

core::AppResult<Action> Action::make(Kind kind, std::vector<FieldArg> fields) {
  const auto& k = kind_info(kind);
  std::vector<FieldValue> values(k.fields.size());
  std::vector<bool> given(k.fields.size(), false);
  for (auto& [name, value, out_of_range] : fields) {
    std::size_t i = 0;
    while (i < k.fields.size() && k.fields[i].name != name) ++i;
    if (i == k.fields.size() || given[i])
      return core::AppError::make(core::ErrorCode::Internal,
                                  k.name + ": no field or repeated field " + std::string(name));
    if (out_of_range || !coerce(k.fields[i], value))
      return core::AppError::make(core::ErrorCode::Internal,
                                  k.name + ": wrong value for " + std::string(name));
    values[i] = std::move(value);
    given[i] = true;
  }
  for (std::size_t i = 0; i < k.fields.size(); ++i) {
    if (given[i]) continue;
    if (k.fields[i].presence == Presence::Required)
      return core::AppError::make(core::ErrorCode::Internal,
                                  k.name + ": missing field " + k.fields[i].name);
    values[i] = k.fields[i].default_value;
  }
  return Action(kind, std::move(values));
}

core::AppResult<core::json> Action::to_value() const {
  const auto& k = info();
  core::json obj = core::json::object();
  obj["kind"] = k.name;
  for (std::size_t i = 0; i < k.fields.size(); ++i)
    obj[k.fields[i].name] = field_value(k.fields[i], values_[i]);
  return obj;
}

core::AppResult<void> Action::serialize(std::string& out) const {
  const auto& k = info();
  out += "{\"kind\":";
  wire::append_string(out, k.name);
  for (std::size_t i = 0; i < k.fields.size(); ++i) {
    out += ',';
    wire::append_string(out, k.fields[i].name);
    out += ':';
    append_field(out, k.fields[i], values_[i]);
  }
  out += '}';
  return {};
}

std::string Action::serialized() const {
  std::string out;
  (void)serialize(out);
  return out;
}

std::string Action::kind() const {
  auto v = to_value();
  if (!v || !v->is_object()) return {};
  auto it = v->find("kind");
  if (it == v->end() || !it->is_string()) return {};
  return it->get<std::string>();
}

core::json redact_value(core::json value) {
  if (!value.is_object()) return value;
  for (const char* key : {"password", "passphrase", "secret"}) {
    auto it = value.find(key);
    if (it != value.end()) *it = "[REDACTED]";
  }
  return value;
}

core::json Action::redacted() const {
  auto v = to_value();
  if (!v) return nullptr;
  return redact_value(std::move(v).value());
}

const FieldValue& Action::at(std::string_view field, FieldType a, FieldType b) const {
  const auto& k = info();
  for (std::size_t i = 0; i < k.fields.size(); ++i) {
    if (k.fields[i].name != field) continue;
    if (k.fields[i].type != a && k.fields[i].type != b)
      throw std::logic_error(k.name + "." + std::string(field) + " has another type");
    return values_[i];
  }
  throw std::logic_error(k.name + " has no field " + std::string(field));
}

bool Action::has(std::string_view field) const {
  for (const auto& f : info().fields)
    if (f.name == field) return true;
  return false;
}

const std::string& Action::str(std::string_view f) const {
  return std::get<std::string>(at(f, FieldType::Text, FieldType::Text));
}
const std::optional<std::string>& Action::opt(std::string_view f) const {
  return std::get<std::optional<std::string>>(at(f, FieldType::OptText, FieldType::OptText));
}
bool Action::flag(std::string_view f) const {
  return std::get<bool>(at(f, FieldType::Bool, FieldType::Bool));
}
std::uint32_t Action::u32(std::string_view f) const {
  return static_cast<std::uint32_t>(std::get<std::uint64_t>(at(f, FieldType::U32, FieldType::U32)));
}
std::uint64_t Action::u64(std::string_view f) const {
  return std::get<std::uint64_t>(at(f, FieldType::U64, FieldType::Usize));
}
std::int32_t Action::i32(std::string_view f) const {
  return std::get<std::int32_t>(at(f, FieldType::I32, FieldType::I32));
}
double Action::f64(std::string_view f) const {
  return std::get<double>(at(f, FieldType::F64, FieldType::F64));
}
const std::vector<std::string>& Action::list(std::string_view f) const {
  return std::get<std::vector<std::string>>(at(f, FieldType::List, FieldType::List));
}
ServiceOp Action::service_op(std::string_view f) const {
  return std::get<ServiceOp>(at(f, FieldType::ServiceOp, FieldType::ServiceOp));
}
Signal Action::signal(std::string_view f) const {
  return std::get<Signal>(at(f, FieldType::Signal, FieldType::Signal));
}
ContainerOp Action::container_op(std::string_view f) const {
  return std::get<ContainerOp>(at(f, FieldType::ContainerOp, FieldType::ContainerOp));
}
VmOp Action::vm_op(std::string_view f) const {
  return std::get<VmOp>(at(f, FieldType::VmOp, FieldType::VmOp));
}
const software::Manifest& Action::manifest(std::string_view f) const {
  return std::get<software::Manifest>(at(f, FieldType::Manifest, FieldType::Manifest));
}

}  // namespace actions

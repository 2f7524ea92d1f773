// Reading an action from a parsed JSON value: one routine over the kind table.
// The order of the checks decides which failure is reported, so it follows the
// order of the value: form, kind, fields as met, then what is missing or left.
#include <bitset>
#include <limits>

#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "actions/wire.hpp"
#include "core/json.hpp"

namespace actions {
namespace {

using wire::Err;

constexpr std::size_t kMaxFields = 8;

const std::string& kinds_expected() {
  static const std::string text = [] {
    std::vector<std::string> names;
    for (const auto& k : kinds()) names.push_back(k.name);
    return wire::one_of(std::span<const std::string>(names));
  }();
  return text;
}

Err read_kind(const core::json& v, const KindInfo*& out) {
  if (!v.is_string()) return wire::invalid_type(v, "variant identifier");
  const auto& name = v.get_ref<const std::string&>();
  auto k = kind_from_name(name);
  if (!k) return wire::unknown_variant(name, kinds_expected());
  out = &kind_info(*k);
  return std::nullopt;
}

// Integers as held by the parsed value: non-negative, negative, or neither.
Err read_unsigned(const core::json& v, std::uint64_t max, std::string_view what,
                  std::uint64_t& out) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > max) return wire::invalid_value(v, what);
    out = n;
    return std::nullopt;
  }
  if (v.is_number_integer()) {  // signed storage; may still be non-negative
    auto n = v.get<std::int64_t>();
    if (n < 0 || static_cast<std::uint64_t>(n) > max) return wire::invalid_value(v, what);
    out = static_cast<std::uint64_t>(n);
    return std::nullopt;
  }
  return wire::invalid_type(v, what);
}

Err read_i32(const core::json& v, std::int32_t& out) {
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  constexpr auto hi = std::numeric_limits<std::int32_t>::max();
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(hi)) return wire::invalid_value(v, "i32");
    out = static_cast<std::int32_t>(n);
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n < lo || n > hi) return wire::invalid_value(v, "i32");
    out = static_cast<std::int32_t>(n);
    return std::nullopt;
  }
  return wire::invalid_type(v, "i32");
}

template <class E>
Err read_enum(const core::json& v, FieldValue& out) {
  auto r = read_op<E>(v);
  if (!r) return std::move(r.error().message);
  out = *r;
  return std::nullopt;
}

Err read_value(const FieldInfo& f, const core::json& v, FieldValue& out) {
  switch (f.type) {
    case FieldType::Text: {
      std::string s;
      if (auto e = wire::read_text(v, s)) return e;
      out = std::move(s);
      return std::nullopt;
    }
    case FieldType::OptText: {
      if (v.is_null()) {
        out = std::optional<std::string>{};
        return std::nullopt;
      }
      std::string s;
      if (auto e = wire::read_text(v, s)) return e;
      out = std::optional<std::string>(std::move(s));
      return std::nullopt;
    }
    case FieldType::Bool: {
      bool b = false;
      if (auto e = wire::read_bool(v, b)) return e;
      out = b;
      return std::nullopt;
    }
    case FieldType::U32:
    case FieldType::U64:
    case FieldType::Usize: {
      const bool small = f.type == FieldType::U32;
      const std::string_view what =
          small ? "u32" : (f.type == FieldType::U64 ? "u64" : "usize");
      std::uint64_t n = 0;
      if (auto e = read_unsigned(
              v, small ? std::numeric_limits<std::uint32_t>::max()
                       : std::numeric_limits<std::uint64_t>::max(),
              what, n))
        return e;
      out = n;
      return std::nullopt;
    }
    case FieldType::I32: {
      std::int32_t n = 0;
      if (auto e = read_i32(v, n)) return e;
      out = n;
      return std::nullopt;
    }
    case FieldType::F64:
      if (!v.is_number()) return wire::invalid_type(v, "f64");
      out = v.get<double>();
      return std::nullopt;
    case FieldType::List: {
      std::vector<std::string> items;
      if (auto e = wire::read_text_list(v, items)) return e;
      out = std::move(items);
      return std::nullopt;
    }
    case FieldType::ServiceOp:
      return read_enum<ServiceOp>(v, out);
    case FieldType::Signal:
      return read_enum<Signal>(v, out);
    case FieldType::ContainerOp:
      return read_enum<ContainerOp>(v, out);
    case FieldType::VmOp:
      return read_enum<VmOp>(v, out);
    case FieldType::Manifest: {
      auto r = software::read_manifest(v);
      if (!r) return std::move(r.error().message);
      out = std::move(r).value();
      return std::nullopt;
    }
  }
  return wire::invalid_type(v, "a value");
}

std::string short_array_text(const KindInfo& k) {
  const auto n = k.fields.size();
  return "struct variant Action::" + k.variant + " with " + std::to_string(n) +
         (n == 1 ? " element" : " elements");
}

Err read_object_fields(const KindInfo& k, const core::json& obj, std::vector<FieldValue>& values) {
  std::bitset<kMaxFields> seen;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const auto& key = it.key();
    if (key == "kind") continue;
    std::size_t i = 0;
    while (i < k.fields.size() && k.fields[i].name != key) ++i;
    if (i == k.fields.size()) continue;  // unknown keys are skipped unread
    if (seen[i]) return wire::duplicate_field(k.fields[i].name);
    seen[i] = true;
    if (auto e = read_value(k.fields[i], it.value(), values[i])) return e;
  }
  for (std::size_t i = 0; i < k.fields.size(); ++i) {
    if (seen[i]) continue;
    const auto& f = k.fields[i];
    if (f.presence == Presence::Required) return wire::missing_field(f.name);
    values[i] = f.default_value;
  }
  return std::nullopt;
}

Err read_array_fields(const KindInfo& k, const core::json& arr, std::vector<FieldValue>& values) {
  const std::size_t given = arr.size() - 1;  // elements after the kind name
  for (std::size_t i = 0; i < k.fields.size(); ++i) {
    const auto& f = k.fields[i];
    if (i < given) {
      if (auto e = read_value(f, arr[i + 1], values[i])) return e;
    } else if (f.presence == Presence::Required) {
      return wire::invalid_length(i, short_array_text(k));
    } else {
      values[i] = f.default_value;
    }
  }
  if (given > k.fields.size())
    return wire::invalid_length(given, wire::elements_in_sequence(k.fields.size()));
  return std::nullopt;
}

}  // namespace

core::AppResult<Action> Action::deserialize(const core::json& value) {
  auto fail = [](std::string m) { return core::AppError::invalid(std::move(m)); };
  const KindInfo* kind = nullptr;
  std::vector<FieldValue> values;
  if (value.is_object()) {
    auto it = value.find("kind");
    if (it == value.end()) return fail(wire::missing_field("kind"));
    if (auto e = read_kind(*it, kind)) return fail(std::move(*e));
    values.resize(kind->fields.size());
    if (auto e = read_object_fields(*kind, value, values)) return fail(std::move(*e));
  } else if (value.is_array()) {
    if (value.empty()) return fail(wire::missing_field("kind"));
    if (auto e = read_kind(value[0], kind)) return fail(std::move(*e));
    values.resize(kind->fields.size());
    if (auto e = read_array_fields(*kind, value, values)) return fail(std::move(*e));
  } else {
    return fail(wire::invalid_type(value, "internally tagged enum Action"));
  }
  return Action(kind->kind, std::move(values));
}

core::AppResult<Action> Action::from_text(std::string_view text) {
  auto parsed = core::json_io::parse(text);
  if (!parsed) return std::move(parsed).error();
  return deserialize(*parsed);
}

std::string command_arg_error(std::string_view arg, std::string_view command,
                              std::string_view message) {
  return "invalid args `" + std::string(arg) + "` for command `" + std::string(command) +
         "`: " + std::string(message);
}

core::AppResult<Action> action_arg(const core::json& args, std::string_view command,
                                   std::string_view arg) {
  const std::string key(arg);
  if (!args.is_object() || !args.contains(key))
    return core::AppError::invalid(command_arg_error(
        arg, command,
        "command " + std::string(command) + " missing required key " + std::string(arg)));
  auto r = Action::deserialize(args.at(key));
  if (!r) return core::AppError::invalid(command_arg_error(arg, command, r.error().message));
  return r;
}

}  // namespace actions

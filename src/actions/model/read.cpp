// Reading an action from a parsed JSON value: one routine over each kind's
// field list. The order of the checks decides which failure is reported, so it
// follows the order of the value: form, kind, fields as met, then what is
// missing or left over.
#include <array>
#include <bitset>
#include <limits>
#include <span>

#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "actions/model/fields.hpp"
#include "core/json.hpp"
#include "core/json_read.hpp"

namespace actions {
namespace {

namespace jr = core::json_read;
using jr::Err;
using model::Presence;
using model::Type;
using Ref = model::FieldRef<void>;

// Width of the bitset that tracks which fields were met. The longest row, PartitionCreate, has
// five fields; a row with more than eight stops the build at the static_assert in read_kind.
constexpr std::size_t kMaxFields = 8;

// Integers as held by the parsed value: non-negative, negative, or neither.
template <class U>
Err read_unsigned(const core::json& v, std::string_view what, void* out) {
  // The limit is held in 64 bits so that the range check happens before narrowing. For u32,
  // 4294967296 is refused here, whereas a cast done first would turn it into 0.
  constexpr std::uint64_t max = std::numeric_limits<U>::max();
  std::uint64_t n = 0;
  // Tested first because is_number_integer is also true for unsigned storage.
  if (v.is_number_unsigned()) {
    n = v.get<std::uint64_t>();
  } else if (v.is_number_integer()) {  // signed storage; may still be non-negative
    const auto i = v.get<std::int64_t>();
    // The sign is checked before the cast: -1 would become 18446744073709551615, which passes the
    // range check for u64.
    if (i < 0) return jr::invalid_value(v, what);
    n = static_cast<std::uint64_t>(i);
  } else {
    // Floating-point numbers end up here too, so 3.0 is a wrong type and not the integer 3.
    return jr::invalid_type(v, what);
  }
  if (n > max) return jr::invalid_value(v, what);
  *static_cast<U*>(out) = static_cast<U>(n);
  return std::nullopt;
}

// Splits on storage because the two cases need different comparisons. Unsigned values need the
// upper bound alone, compared as unsigned: 2147483648 is refused. Signed values need both bounds:
// -2147483648 is accepted and -2147483649 is not. out is written only on success.
Err read_i32(const core::json& v, std::int32_t& out) {
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  constexpr auto hi = std::numeric_limits<std::int32_t>::max();
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(hi)) return jr::invalid_value(v, "i32");
    out = static_cast<std::int32_t>(n);
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n < lo || n > hi) return jr::invalid_value(v, "i32");
    out = static_cast<std::int32_t>(n);
    return std::nullopt;
  }
  return jr::invalid_type(v, "i32");
}

// Adapts read_op to this file's convention, in which an Err holds just the message text and no
// value means success. The caller wraps the message in an AppError again at the end.
template <class E>
Err read_enum(const core::json& v, void* out) {
  auto r = read_op<E>(v);
  if (!r) return std::move(r.error().message);
  *static_cast<E*>(out) = *r;
  return std::nullopt;
}

// Turns the type tag back into a C++ type and writes through the untyped pointer. The casts rest
// on checked() in fields.hpp, which fails the build when a member's type differs from its tag's
// type. A new Type needs a case here whose cast matches that type.
Err read_value(const Ref& f, const core::json& v) {
  void* m = f.member;
  switch (f.type) {
    case Type::Text:
      return jr::read_text(v, *static_cast<std::string*>(m));
    case Type::OptText: {
      auto& out = *static_cast<std::optional<std::string>*>(m);
      // An explicit null gives the same result as leaving the field out.
      if (v.is_null()) {
        out.reset();
        return std::nullopt;
      }
      // Read into a local first, so a failed read leaves the optional as it was.
      std::string s;
      if (auto e = jr::read_text(v, s)) return e;
      out = std::move(s);
      return std::nullopt;
    }
    case Type::Bool:
      return jr::read_bool(v, *static_cast<bool*>(m));
    case Type::U32:
      return read_unsigned<std::uint32_t>(v, "u32", m);
    case Type::U64:
      return read_unsigned<std::uint64_t>(v, "u64", m);
    case Type::Usize:
      return read_unsigned<std::size_t>(v, "usize", m);
    case Type::I32:
      return read_i32(v, *static_cast<std::int32_t*>(m));
    case Type::F64:
      // Integers are accepted as well: a scale of 2 reads as 2.0.
      if (!v.is_number()) return jr::invalid_type(v, "f64");
      *static_cast<double*>(m) = v.get<double>();
      return std::nullopt;
    case Type::Texts:
      return jr::read_text_list(v, *static_cast<std::vector<std::string>*>(m));
    case Type::ServiceOp:
      return read_enum<ServiceOp>(v, m);
    case Type::Signal:
      return read_enum<Signal>(v, m);
    case Type::ContainerOp:
      return read_enum<ContainerOp>(v, m);
    case Type::VmOp:
      return read_enum<VmOp>(v, m);
    case Type::Manifest: {
      auto r = core::store::read_manifest(v);
      if (!r) return std::move(r.error().message);
      *static_cast<core::store::Manifest*>(m) = std::move(r).value();
      return std::nullopt;
    }
  }
  // Each listed case returns, so this is reached only by a tag outside the enumerators.
  return jr::invalid_type(v, "a value");
}

// Entries in the value's order; absent fields after the last entry: required
// ones fail in declared order, the others keep the struct's own default (no
// text, or the field's default value).
Err read_object_fields(std::span<const Ref> fields, const core::json& obj) {
  // One bit per declared field, by its position in the row. For {"kind": "apt_remove", "purge":
  // true}, bit 1 is set and bit 0 is not, so the loop at the end reports packages as missing. With
  // packages alone, purge keeps its default of false.
  std::bitset<kMaxFields> seen;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const auto& key = it.key();
    // Already used by deserialize to choose the reader. For the same reason, a row cannot have a
    // field of its own named kind: it would never be filled from an object.
    if (key == "kind") continue;
    std::size_t i = 0;
    while (i < fields.size() && fields[i].name != key) ++i;
    if (i == fields.size()) continue;  // unknown keys are skipped unread
    if (seen[i]) return jr::duplicate_field(fields[i].name);
    seen[i] = true;
    if (auto e = read_value(fields[i], it.value())) return e;
  }
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (!seen[i] && fields[i].presence == Presence::Required) return jr::missing_field(fields[i].name);
  return std::nullopt;
}

// Reads fields by position. ["apt_remove", ["vim"]] has one element for two fields: packages is
// read and purge keeps false. ["apt_remove"] fails at once with length 0. Positions cannot be
// skipped, so a required field after a defaulted one forces both to be given: backup_restore needs
// its paths element because target follows it.
Err read_array_fields(std::span<const Ref> fields, const core::json& arr, std::string_view variant) {
  // Needs a non-empty array, or the subtraction wraps around. deserialize ensures this by taking
  // the kind from element 0 before any reader runs.
  const std::size_t given = arr.size() - 1;  // elements after the kind name
  const std::size_t count = fields.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (i < given) {
      if (auto e = read_value(fields[i], arr[i + 1])) return e;
    } else if (fields[i].presence == Presence::Required) {
      return jr::invalid_length(i, "struct variant Action::" + std::string(variant) + " with " +
                                       std::to_string(count) + (count == 1 ? " element" : " elements"));
    }
  }
  // Surplus elements are reported only after the declared fields have been read, so a bad field is
  // named first. ["mkdir", "/a", "/b"] gives 2 elements for 1 field and fails here.
  if (given > count) return jr::invalid_length(given, jr::elements_in_sequence(count));
  return std::nullopt;
}

// Instantiated once per kind and called through kReaders. A fresh K already holds the defaults, so
// the field readers need to touch only what the input supplies, and a failure discards the
// half-filled struct.
template <class K>
core::AppResult<Action> read_kind(const core::json& value) {
  K k{};
  // The references point into k, so k has to stay in place until reading is finished; it is moved
  // into the Action only after that.
  const auto fields = model::Fields<K>::refs(k);
  static_assert(fields.size() <= kMaxFields);
  Err err = value.is_array() ? read_array_fields(fields, value, kKinds[kind_number<K>()].variant)
                             : read_object_fields(fields, value);
  if (err) return core::AppError::invalid(std::move(*err));
  return Action(std::move(k));
}

using KindReader = core::AppResult<Action> (*)(const core::json&);

// Built in table order and indexed with the position that read_kind_name finds in kKinds. The two
// arrays must keep the same order, or a name would be read as another kind.
constexpr std::array<KindReader, kKindCount> kReaders = {
#define ZORQ_KIND_READER(V, name, fields) &read_kind<V>,
    ZORQ_ACTION_KIND_LIST(ZORQ_KIND_READER)
#undef ZORQ_KIND_READER
};

// The list of all kind names is needed only for an error message, so it is built at the first
// unknown kind and kept. Initialisation of a local static runs once, even when several threads
// arrive together.
const std::string& kinds_expected() {
  static const std::string text = [] {
    std::array<std::string_view, kKindCount> names;
    for (std::size_t i = 0; i < kKindCount; ++i) names[i] = kKinds[i].name;
    return jr::one_of(names);
  }();
  return text;
}

// The kind entry: a string naming one of the kinds exactly.
Err read_kind_name(const core::json& v, std::size_t& out) {
  if (!v.is_string()) return jr::invalid_type(v, "variant identifier");
  const auto& name = v.get_ref<const std::string&>();
  for (std::size_t i = 0; i < kKindCount; ++i)
    if (kKinds[i].name == name) {
      out = i;
      return std::nullopt;
    }
  return jr::unknown_variant(name, kinds_expected());
}

}  // namespace

// Takes an object with a kind entry or an array that starts with the kind name: {"kind": "mkdir",
// "path": "/a"} and ["mkdir", "/a"] give the same action. The kind is settled before any field is
// read, wherever its key stands in the object, because it decides which field list applies.
core::AppResult<Action> Action::deserialize(const core::json& value) {
  auto fail = [](std::string m) { return core::AppError::invalid(std::move(m)); };
  const core::json* kind = nullptr;
  if (value.is_object()) {
    auto it = value.find("kind");
    if (it != value.end()) kind = &*it;
  } else if (value.is_array()) {
    // An empty array leaves kind null and is reported as a missing kind, the same as an object
    // without that key.
    if (!value.empty()) kind = &value[0];
  } else {
    return fail(jr::invalid_type(value, "internally tagged enum Action"));
  }
  if (!kind) return fail(jr::missing_field("kind"));
  std::size_t number = 0;
  if (auto e = read_kind_name(*kind, number)) return fail(std::move(*e));
  // number is a valid index here, since read_kind_name succeeds only after setting it to a
  // position below kKindCount.
  return kReaders[number](value);
}

// A parse failure is passed on unchanged, so the caller can receive either a parse error or one of
// the messages from deserialize.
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

// Reads the action held under one key of a command's arguments. A missing key and an unreadable
// action both come back with the prefix from command_arg_error, so the message names the argument
// and the command in either case.
core::AppResult<Action> action_arg(const core::json& args, std::string_view command,
                                   std::string_view arg) {
  const std::string key(arg);
  // Guards the at() call below, which throws when the key is absent or args is not an object.
  if (!args.is_object() || !args.contains(key))
    return core::AppError::invalid(command_arg_error(
        arg, command,
        "command " + std::string(command) + " missing required key " + std::string(arg)));
  auto r = Action::deserialize(args.at(key));
  if (!r) return core::AppError::invalid(command_arg_error(arg, command, r.error().message));
  return r;
}

}  // namespace actions

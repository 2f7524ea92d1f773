#pragma once
// The action value: one change the system can make, tagged in JSON by "kind".
// The kinds and their fields come from one table (kind_table.hpp) that drives
// reading, writing and the kind list.
#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "actions/kind_table.hpp"
#include "core/error.hpp"
#include "core/json_fwd.hpp"
#include "modules/software.hpp"

namespace actions {

// ---- Operation enums: closed; the JSON name is the only external name. ----

enum class ServiceOp : std::uint8_t { Start, Stop, Restart, Reload, Enable, Disable, Mask, Unmask, ResetFailed };
enum class Signal : std::uint8_t { Term, Kill, Stop, Cont, Hup };
enum class ContainerOp : std::uint8_t { Start, Stop, Restart, Pause, Unpause, Remove };
enum class VmOp : std::uint8_t { Start, Shutdown, Reboot, ForceOff, Suspend, Resume };

// All JSON names of an enumeration, in member order.
template <class E>
std::span<const std::string_view> op_names();
template <> std::span<const std::string_view> op_names<ServiceOp>();
template <> std::span<const std::string_view> op_names<Signal>();
template <> std::span<const std::string_view> op_names<ContainerOp>();
template <> std::span<const std::string_view> op_names<VmOp>();

template <class E>
std::string_view op_name(E op) {
  return op_names<E>()[static_cast<std::size_t>(op)];
}

// Reads a name given as a string or as a one-key map {"name": null or {}}.
template <class E>
core::AppResult<E> read_op(const core::json& value);
// The member as a JSON string.
template <class E>
core::json op_value(E op);

// ---- Kinds ----

enum class Kind : std::uint8_t {
#define ZORQ_KIND_ENUM(variant, fields) variant,
  ZORQ_ACTION_KINDS(ZORQ_KIND_ENUM)
#undef ZORQ_KIND_ENUM
};

inline constexpr std::size_t kKindCount = 0
#define ZORQ_KIND_COUNT(variant, fields) +1
    ZORQ_ACTION_KINDS(ZORQ_KIND_COUNT)
#undef ZORQ_KIND_COUNT
    ;

enum class FieldType : std::uint8_t {
  Text,
  OptText,
  Bool,
  U32,
  U64,
  Usize,
  I32,
  F64,
  List,
  ServiceOp,
  Signal,
  ContainerOp,
  VmOp,
  Manifest,
};

// What one field holds. All three unsigned types are held as uint64_t.
using FieldValue = std::variant<std::string, std::optional<std::string>, bool, std::uint64_t,
                                std::int32_t, double, std::vector<std::string>, ServiceOp,
                                Signal, ContainerOp, VmOp, software::Manifest>;

// One field handed to Action::make: texts may be given as C strings, integers
// as any integer type (held to the field's range by make).
struct FieldArg {
  std::string_view name;
  FieldValue value;
  bool out_of_range = false;

  FieldArg(std::string_view n, const char* v) : name(n), value(std::string(v)) {}
  FieldArg(std::string_view n, std::string_view v) : name(n), value(std::string(v)) {}
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  FieldArg(std::string_view n, I v) : name(n) {
    if constexpr (std::is_signed_v<I>) {
      if (v < 0) {
        out_of_range = v < std::numeric_limits<std::int32_t>::min();
        value = static_cast<std::int32_t>(out_of_range ? 0 : v);
        return;
      }
    }
    value = static_cast<std::uint64_t>(v);
  }
  template <class T>
    requires(!std::integral<std::remove_cvref_t<T>> || std::same_as<std::remove_cvref_t<T>, bool>) &&
            std::is_constructible_v<FieldValue, T&&>
  FieldArg(std::string_view n, T&& v) : name(n), value(std::forward<T>(v)) {}
};

enum class Presence : std::uint8_t { Required, Optional, Defaulted };

struct FieldInfo {
  std::string name;
  FieldType type;
  Presence presence;
  FieldValue default_value;  // meaningful when Defaulted
};

struct KindInfo {
  Kind kind;
  std::size_t number;    // place in declaration order
  std::string variant;   // "AptInstall"
  std::string name;      // "apt_install"
  std::vector<FieldInfo> fields;
};

// The 128 kinds in declaration order.
std::span<const KindInfo> kinds();
const KindInfo& kind_info(Kind k);
std::optional<Kind> kind_from_name(std::string_view name);

// ---- The action value ----

class Action {
 public:
  // Builds a whole action. Every required field must be given; optional and
  // defaulted ones may be left out. Integers may be given as any integer type
  // and are held to the field's range. Misuse is an "internal" error.
  static core::AppResult<Action> make(Kind kind, std::vector<FieldArg> fields = {});

  // Reads a parsed JSON value (object or array form). A failure is an
  // "invalid_input" error whose message is the exact reading-failure text.
  static core::AppResult<Action> deserialize(const core::json& value);
  // Strict JSON text (a key given twice is refused), then deserialize.
  static core::AppResult<Action> from_text(std::string_view text);

  // JSON value: "kind" plus every field; absent optional text as null, a
  // non-finite float as null. Cannot fail in practice.
  core::AppResult<core::json> to_value() const;
  // Compact one-line JSON text appended to `out`: "kind" first, then fields in
  // declared order. Cannot fail in practice.
  core::AppResult<void> serialize(std::string& out) const;
  std::string serialized() const;

  // The kind name ("apt_install"); empty only if the action cannot be written.
  std::string kind() const;
  Kind kind_id() const { return kind_; }
  const KindInfo& info() const { return kind_info(kind_); }

  // The JSON value with "password", "passphrase" and "secret" masked; null
  // only if the action cannot be written.
  core::json redacted() const;

  // Typed access by field name. Asking for a field the kind does not have, or
  // with the wrong type, is a programming error (std::logic_error).
  bool has(std::string_view field) const;
  const std::string& str(std::string_view field) const;
  const std::optional<std::string>& opt(std::string_view field) const;
  bool flag(std::string_view field) const;
  std::uint32_t u32(std::string_view field) const;
  std::uint64_t u64(std::string_view field) const;  // u64 and usize fields
  std::int32_t i32(std::string_view field) const;
  double f64(std::string_view field) const;
  const std::vector<std::string>& list(std::string_view field) const;
  ServiceOp service_op(std::string_view field = "op") const;
  Signal signal(std::string_view field = "signal") const;
  ContainerOp container_op(std::string_view field = "op") const;
  VmOp vm_op(std::string_view field = "op") const;
  const software::Manifest& manifest(std::string_view field = "manifest") const;

  // Field values in declared order.
  const std::vector<FieldValue>& values() const { return values_; }

  bool operator==(const Action&) const = default;

 private:
  Action(Kind k, std::vector<FieldValue> v) : kind_(k), values_(std::move(v)) {}
  const FieldValue& at(std::string_view field, FieldType a, FieldType b) const;

  Kind kind_;
  std::vector<FieldValue> values_;
};

// Masks the members "password", "passphrase" and "secret" of an object
// (whatever their values, null included); other values are returned as is.
core::json redact_value(core::json value);

// The front-end commands' reading of their argument `arg` ("action"): the
// missing-argument and reading failures come back as the command error text
// "invalid args `{}` for command `{}`: {}".
core::AppResult<Action> action_arg(const core::json& args, std::string_view command,
                                   std::string_view arg = "action");
std::string command_arg_error(std::string_view arg, std::string_view command,
                              std::string_view message);

}  // namespace actions

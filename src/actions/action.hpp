#pragma once
// The action value: one change the system can make, tagged in JSON by "kind".
// One struct per kind and the variant of them are expanded from the kind table
// (kind_table.hpp); so are the reader and the writers. Code that acts on an
// action visits it with one overload per kind, so a kind left out does not
// compile:
//   std::visit(actions::Overloaded{[](const actions::Mount& m) {...}, ...}, action);
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "actions/kind_table.hpp"
#include "core/error.hpp"
#include "core/json_fwd.hpp"
#include "core/store/manifest.hpp"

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

// ---- Field types of the kind table ----

namespace field {
struct text { using type = std::string; };
struct opt_text { using type = std::optional<std::string>; };
struct boolean { using type = bool; };
struct u32 { using type = std::uint32_t; };
struct u64 { using type = std::uint64_t; };
struct usize { using type = std::size_t; };
struct i32 { using type = std::int32_t; };
struct f64 { using type = double; };
struct texts { using type = std::vector<std::string>; };
struct service_op { using type = ServiceOp; };
struct signal { using type = Signal; };
struct container_op { using type = ContainerOp; };
struct vm_op { using type = VmOp; };
struct manifest { using type = core::store::Manifest; };
}  // namespace field

// ---- One struct per kind ----

#define ZORQ_KIND_FIELD(n, t) ::actions::field::t::type n{};
#define ZORQ_KIND_DEFAULTED(n, t, v) ::actions::field::t::type n = v;
#define ZORQ_KIND_STRUCT(V, name, fields)                 \
  struct V {                                              \
    static constexpr std::string_view kind_name = #name;  \
    fields                                                \
    bool operator==(const V&) const = default;            \
  };
ZORQ_ACTION_KINDS(ZORQ_KIND_STRUCT, ZORQ_KIND_FIELD, ZORQ_KIND_DEFAULTED)
#undef ZORQ_KIND_STRUCT
#undef ZORQ_KIND_DEFAULTED
#undef ZORQ_KIND_FIELD

namespace detail {
template <class First, class... Kinds>
struct VariantOf {
  using type = std::variant<Kinds...>;
};
#define ZORQ_KIND_ALTERNATIVE(V, name, fields) , V
using ActionVariant = typename VariantOf<void ZORQ_ACTION_KIND_LIST(ZORQ_KIND_ALTERNATIVE)>::type;
#undef ZORQ_KIND_ALTERNATIVE
}  // namespace detail

inline constexpr std::size_t kKindCount = std::variant_size_v<detail::ActionVariant>;

// A kind's two names; its number is its place in kKinds.
struct KindInfo {
  std::string_view variant;  // "AptInstall"
  std::string_view name;     // "apt_install"
};

// The kinds in declaration order (the variant's alternative order).
inline constexpr std::array<KindInfo, kKindCount> kKinds = {{
#define ZORQ_KIND_INFO(V, name, fields) {#V, #name},
    ZORQ_ACTION_KIND_LIST(ZORQ_KIND_INFO)
#undef ZORQ_KIND_INFO
}};

// The number of kind K: its place in kKinds and in the variant.
template <class K>
constexpr std::size_t kind_number() {
  std::size_t i = 0;
  while (kKinds[i].name != K::kind_name) ++i;
  return i;
}

// ---- The action value ----

// The special members are compiled once, in the action model: inline, each
// would expand a 128-way dispatch in every file that holds an action.
class Action : public detail::ActionVariant {
 public:
#define ZORQ_KIND_CONSTRUCTOR(V, name, fields) Action(V k);
  ZORQ_ACTION_KIND_LIST(ZORQ_KIND_CONSTRUCTOR)
#undef ZORQ_KIND_CONSTRUCTOR
  Action(const Action&);
  Action(Action&&) noexcept;
  Action& operator=(const Action&);
  Action& operator=(Action&&) noexcept;
  ~Action();
  friend bool operator==(const Action&, const Action&);

  // Reads a parsed JSON value (object or array form). A failure is an
  // "invalid_input" error whose message is the exact reading-failure text.
  static core::AppResult<Action> deserialize(const core::json& value);
  // Strict JSON text (a key given twice is refused), then deserialize: the
  // privileged helper's reading of its action line.
  static core::AppResult<Action> from_text(std::string_view text);

  // JSON value: "kind" plus every field; absent optional text and a float that
  // is not finite as null.
  core::json to_value() const;
  // Compact one-line JSON text: "kind" first, then the fields in declared order.
  std::string serialize() const;

  // The kind name ("apt_install").
  std::string_view kind() const { return kKinds[index()].name; }

  // The JSON value with the members "password", "passphrase" and "secret"
  // masked, whatever their values.
  core::json redacted() const;
};

// An overload set for std::visit.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// The front-end commands' reading of their argument `arg` ("action"): the
// missing-argument and reading failures come back as the command error text
// "invalid args `{}` for command `{}`: {}".
core::AppResult<Action> action_arg(const core::json& args, std::string_view command,
                                   std::string_view arg = "action");
std::string command_arg_error(std::string_view arg, std::string_view command,
                              std::string_view message);

}  // namespace actions

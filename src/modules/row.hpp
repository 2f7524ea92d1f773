#pragma once
// A query row: the name, the arguments in reading order and the adapter that
// reads them into the handler's own parameter types. A module lists its rows
// in its queries.cpp:
//
//   constexpr modules::QueryRow kRows[] = {
//       {"app.history", modules::adapt<&app::history>(modules::arg::unsigned_or<"limit", 300>),
//        modules::Windows::yes, modules::Api::read},
//   };
//
// The argument names and defaults are template arguments: every row with the
// same arguments points at one shared constant list, so a row stays a few
// words long. Each pointer in a row is a relocation the loader writes at
// every start, on a page it then has to copy.
//
// The handler's parameters must match the argument kinds one for one (checked
// when the row compiles):
//   arg::text, arg::text_or      std::string, const std::string& or std::string_view
//   arg::optional_text           std::optional<std::string> (or a const reference)
//   arg::unsigned_or             uint64_t
//   arg::unsigned32_or           uint32_t
//   arg::flag                    bool
//   arg::whole                   const core::json&
// A handler that reads the machine takes `const core::Host&` (or a module's
// host made from one) first; the row hands it the host the query was asked
// of, and the arguments follow.
// Its return type decides the reply: core::Envelope or AppResult<core::Envelope>
// is answered as it is; core::json or AppResult<core::json> is a bare value
// wrapped with ok(). An error is passed on unchanged. A handler whose reply
// holds one large array returns core::json_stream::Streamed: the command line
// writes its rows as they are produced, other callers get the same value.
//
// Only the forward declaration of the JSON type is needed here; the file that
// lists rows includes the full JSON header, as its handlers return JSON values.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace core::json_stream {
struct Streamed;
}  // namespace core::json_stream


namespace modules {

enum class ArgKind : uint8_t {
  Text,          // required text
  TextOr,        // text with a default
  OptionalText,  // absent is passed on as absent
  Unsigned,      // 64-bit, with a default
  Unsigned32,    // 32-bit, with a default; a larger value is refused
  Flag,          // boolean, false unless true
  Whole,         // the whole arguments value, for handlers that read their own fields
};

struct ArgSpec {
  std::string_view key;
  ArgKind kind = ArgKind::Text;
  std::string_view text_default{};
  uint64_t unsigned_default = 0;
};

inline constexpr size_t kMaxArgs = 6;

// The values read for one call: slot i holds argument i.
struct ArgValue {
  std::optional<std::string> text;
  uint64_t number = 0;
  bool flag = false;
};
struct ArgValues {
  std::array<ArgValue, kMaxArgs> slot;
  const core::json* whole = nullptr;
};

// The host is the machine the call answers for: the process's own, or a
// test's fixture machine.
using Thunk = core::AppResult<core::json> (*)(const core::Host&, ArgValues&);
using StreamThunk = core::json_stream::Streamed (*)(const core::Host&, ArgValues&);

struct Adapted {
  const ArgSpec* args = nullptr;  // `count` of them, shared by every row with the same arguments
  Thunk call = nullptr;
  StreamThunk stream = nullptr;  // set for a handler that returns Streamed
  uint8_t count = 0;
};

enum class Windows : bool { no, yes };

// Which API keys may run the query over the local API. A row that says
// nothing is not served: whatever changes state, manages the program or the
// API itself, or costs the machine dearly stays that way. "files" is the
// scope of anything that takes a path or shows the names of what the user
// keeps in the home folder, and of probes that send traffic to a host the
// caller names.
enum class Api : uint8_t { no, read, files };
// "read", "files", or nothing for a query the API does not serve.
constexpr std::optional<std::string_view> api_scope(Api a) {
  switch (a) {
    case Api::read: return "read";
    case Api::files: return "files";
    case Api::no: break;
  }
  return std::nullopt;
}

struct QueryRow {
  std::string_view name;
  [[no_unique_address]] Adapted handler;  // its tail padding holds the two bytes below
  // Also answered by the Windows build, which refuses every other name.
  Windows windows = Windows::no;
  Api api = Api::no;

  // The policy words follow the handler in any order:
  //   {"hardware.cpu", adapt<&hardware::cpu>(), Windows::yes, Api::read}
  template <class... Policy>
  constexpr QueryRow(std::string_view n, Adapted h, Policy... policy) : name(n), handler(h) {
    (set(policy), ...);
  }

  std::span<const ArgSpec> args() const { return {handler.args, handler.count}; }

 private:
  constexpr void set(Windows w) { windows = w; }
  constexpr void set(Api a) { api = a; }
};

// The argument declarations of a row. A spec's type carries its key and
// default, so the row's list can be a constant shared by all rows that read
// the same arguments.
namespace arg {
// A string literal as a template argument.
template <size_t N>
struct Text {
  char chars[N]{};
  constexpr Text(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) chars[i] = s[i];
  }
  constexpr std::string_view view() const { return {chars, N - 1}; }
};

template <ArgKind K, Text Key, Text Default = Text(""), uint64_t Number = 0>
struct Spec {
  static constexpr ArgKind kind = K;
  static constexpr ArgSpec spec{Key.view(), K, Default.view(), Number};
};
template <Text Key>
inline constexpr Spec<ArgKind::Text, Key> text{};
template <Text Key, Text Default>
inline constexpr Spec<ArgKind::TextOr, Key, Default> text_or{};
template <Text Key>
inline constexpr Spec<ArgKind::OptionalText, Key> optional_text{};
template <Text Key, uint64_t Default>
inline constexpr Spec<ArgKind::Unsigned, Key, Text(""), Default> unsigned_or{};
template <Text Key, uint32_t Default>
inline constexpr Spec<ArgKind::Unsigned32, Key, Text(""), Default> unsigned32_or{};
template <Text Key>
inline constexpr Spec<ArgKind::Flag, Key> flag{};
inline constexpr Spec<ArgKind::Whole, Text("")> whole{};

template <class S>
inline constexpr bool kIsSpec = false;
template <ArgKind K, Text Key, Text Default, uint64_t Number>
inline constexpr bool kIsSpec<Spec<K, Key, Default, Number>> = true;

// The one list of these arguments in the program.
template <class... S>
inline constexpr std::array<ArgSpec, sizeof...(S)> kList{S::spec...};
}  // namespace arg

// The four ways a handler's answer becomes the reply (defined beside the
// dispatcher, so adapters instantiate nothing of them).
core::AppResult<core::json> reply_bare(core::json&& value);
core::AppResult<core::json> reply_bare_result(core::AppResult<core::json>&& value);
core::AppResult<core::json> reply_envelope(core::Envelope&& envelope);
core::AppResult<core::json> reply_envelope_result(core::AppResult<core::Envelope>&& envelope);
core::AppResult<core::json> reply_streamed(core::json_stream::Streamed&& reply);

namespace detail {

template <class... P>
struct Params {};

template <class F>
struct Handler;
template <class R, class... P>
struct Handler<R (*)(P...)> {
  using Result = R;
  using Parameters = Params<P...>;
};
template <class R, class... P>
struct Handler<R (*)(P...) noexcept> : Handler<R (*)(P...)> {};
template <class R, class... P>
struct Handler<R (*)(const core::Host&, P...)> : Handler<R (*)(P...)> {};
template <class R, class... P>
struct Handler<R (*)(const core::Host&, P...) noexcept> : Handler<R (*)(const core::Host&, P...)> {};
// A module's own host, made from the machine's on the way in (users::Host).
template <class H>
concept HostOfModule =
    std::is_base_of_v<core::Host, H> && !std::is_same_v<H, core::Host> && std::is_convertible_v<const core::Host&, H>;
template <class R, HostOfModule H, class... P>
struct Handler<R (*)(const H&, P...)> : Handler<R (*)(P...)> {};

template <class P, class... T>
inline constexpr bool kOneOf = (std::is_same_v<std::remove_cvref_t<P>, T> || ...);

// Taken by value or by const reference.
template <class P>
inline constexpr bool kReadOnly =
    !std::is_reference_v<P> || std::is_const_v<std::remove_reference_t<P>>;

template <ArgKind K, class P>
constexpr bool accepts() {
  if constexpr (!kReadOnly<P>) return false;
  else if constexpr (K == ArgKind::Text || K == ArgKind::TextOr) return kOneOf<P, std::string, std::string_view>;
  else if constexpr (K == ArgKind::OptionalText) return kOneOf<P, std::optional<std::string>>;
  else if constexpr (K == ArgKind::Unsigned) return kOneOf<P, uint64_t>;
  else if constexpr (K == ArgKind::Unsigned32) return kOneOf<P, uint32_t>;
  else if constexpr (K == ArgKind::Flag) return kOneOf<P, bool>;
  else return kOneOf<P, core::json> && std::is_lvalue_reference_v<P>;
}

template <ArgKind... K, class... P>
constexpr bool matches(Params<P...>) {
  if constexpr (sizeof...(K) != sizeof...(P)) return false;
  else return (accepts<K, P>() && ...);
}

template <class R>
inline constexpr bool kReply = std::is_same_v<R, core::json> || std::is_same_v<R, core::Envelope> ||
                               std::is_same_v<R, core::AppResult<core::json>> ||
                               std::is_same_v<R, core::AppResult<core::Envelope>> ||
                               std::is_same_v<R, core::json_stream::Streamed>;

template <ArgKind K>
decltype(auto) take(ArgValues& v, size_t i) {
  if constexpr (K == ArgKind::Text || K == ArgKind::TextOr) return std::move(*v.slot[i].text);
  else if constexpr (K == ArgKind::OptionalText) return std::move(v.slot[i].text);
  else if constexpr (K == ArgKind::Unsigned) return v.slot[i].number;
  else if constexpr (K == ArgKind::Unsigned32) return static_cast<uint32_t>(v.slot[i].number);
  else if constexpr (K == ArgKind::Flag) return v.slot[i].flag;
  else return static_cast<const core::json&>(*v.whole);
}

// Return types deduced, so nothing here needs the complete JSON type until a
// row is adapted.
template <auto H, ArgKind... K, size_t... I>
auto invoke(const core::Host& h, ArgValues& v, std::index_sequence<I...>) {
  using R = typename Handler<decltype(H)>::Result;
  if constexpr (std::is_same_v<R, core::Envelope>) return reply_envelope(core::with_host<H>(h, take<K>(v, I)...));
  else if constexpr (std::is_same_v<R, core::AppResult<core::Envelope>>)
    return reply_envelope_result(core::with_host<H>(h, take<K>(v, I)...));
  else if constexpr (std::is_same_v<R, core::json>) return reply_bare(core::with_host<H>(h, take<K>(v, I)...));
  else if constexpr (std::is_same_v<R, core::json_stream::Streamed>)
    return reply_streamed(core::with_host<H>(h, take<K>(v, I)...));
  else return reply_bare_result(core::with_host<H>(h, take<K>(v, I)...));
}

template <auto H, ArgKind... K>
auto thunk(const core::Host& h, ArgValues& v) {
  return invoke<H, K...>(h, v, std::make_index_sequence<sizeof...(K)>{});
}

template <auto H, ArgKind... K, size_t... I>
auto invoke_streamed(const core::Host& h, ArgValues& v, std::index_sequence<I...>) {
  return core::with_host<H>(h, take<K>(v, I)...);
}

template <auto H, ArgKind... K>
auto stream_thunk(const core::Host& h, ArgValues& v) {
  return invoke_streamed<H, K...>(h, v, std::make_index_sequence<sizeof...(K)>{});
}

}  // namespace detail

// Whether a handler can answer a row with these argument kinds; adapt refuses
// to compile otherwise.
template <auto H, ArgKind... K>
inline constexpr bool kAdaptable =
    detail::matches<K...>(typename detail::Handler<decltype(H)>::Parameters{}) &&
    detail::kReply<typename detail::Handler<decltype(H)>::Result>;

template <auto H, class... S>
constexpr Adapted adapt(S...) {
  using Traits = detail::Handler<decltype(H)>;
  static_assert((arg::kIsSpec<S> && ...), "a row's arguments are arg::text<\"key\">, arg::flag<\"key\"> and the like");
  static_assert(sizeof...(S) <= kMaxArgs, "more arguments than a call has slots for: raise kMaxArgs");
  static_assert(detail::matches<S::kind...>(typename Traits::Parameters{}),
                "the handler's parameters do not match the row's arguments (see modules/row.hpp)");
  static_assert(detail::kReply<typename Traits::Result>,
                "a handler returns core::json, core::Envelope or an AppResult of one of them");
  Adapted a;
  if constexpr (sizeof...(S) > 0) a.args = arg::kList<S...>.data();
  a.call = &detail::thunk<H, S::kind...>;
  if constexpr (std::is_same_v<typename Traits::Result, core::json_stream::Streamed>)
    a.stream = &detail::stream_thunk<H, S::kind...>;
  a.count = static_cast<uint8_t>(sizeof...(S));
  return a;
}

}  // namespace modules

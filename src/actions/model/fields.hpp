#pragma once
// Each kind's field list as data, for the reader and the writers: every field
// with its name, what reading does when it is absent, its type and where it is
// held. The per-kind code only lists the members; the work on them is done
// once per field type, which keeps 128 kinds cheap to build.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "actions/action.hpp"

namespace actions::model {

enum class Presence : std::uint8_t { Required, Optional, Defaulted };

enum class Type : std::uint8_t {
  Text, OptText, Bool, U32, U64, Usize, I32, F64, Texts, ServiceOp, Signal, ContainerOp, VmOp, Manifest,
};

template <class Tag>
constexpr Type type_of();  // one per field type; a tag without one does not compile
template <> constexpr Type type_of<field::text>() { return Type::Text; }
template <> constexpr Type type_of<field::opt_text>() { return Type::OptText; }
template <> constexpr Type type_of<field::boolean>() { return Type::Bool; }
template <> constexpr Type type_of<field::u32>() { return Type::U32; }
template <> constexpr Type type_of<field::u64>() { return Type::U64; }
template <> constexpr Type type_of<field::usize>() { return Type::Usize; }
template <> constexpr Type type_of<field::i32>() { return Type::I32; }
template <> constexpr Type type_of<field::f64>() { return Type::F64; }
template <> constexpr Type type_of<field::texts>() { return Type::Texts; }
template <> constexpr Type type_of<field::service_op>() { return Type::ServiceOp; }
template <> constexpr Type type_of<field::signal>() { return Type::Signal; }
template <> constexpr Type type_of<field::container_op>() { return Type::ContainerOp; }
template <> constexpr Type type_of<field::vm_op>() { return Type::VmOp; }
template <> constexpr Type type_of<field::manifest>() { return Type::Manifest; }

// One field of one action. `member` points at a value of the C++ type the
// field's type stands for (field::<tag>::type); P is void, or const void for
// an action that is only read.
template <class P>
struct FieldRef {
  std::string_view name;
  Presence presence;
  Type type;
  P* member;
};

template <class P, class... Refs>
constexpr std::array<FieldRef<P>, sizeof...(Refs)> make_refs(std::nullptr_t, Refs... refs) {
  return {refs...};
}

// Fields<K>::refs(k): the fields of k in declared order; k may be const.
template <class K>
struct Fields;

template <class Tag, class T>
constexpr T* checked(T* member) {
  static_assert(std::is_same_v<std::remove_const_t<T>, typename Tag::type>);
  return member;
}

#define ZORQ_REF_FIELD(n, t)                                                                    \
  , FieldRef<P>{#n, std::is_same_v<field::t, field::opt_text> ? Presence::Optional : Presence::Required, \
                type_of<field::t>(), checked<field::t>(&k.n)}
#define ZORQ_REF_DEFAULTED(n, t, v) \
  , FieldRef<P>{#n, Presence::Defaulted, type_of<field::t>(), checked<field::t>(&k.n)}
#define ZORQ_KIND_FIELDS(V, name, fields)                                      \
  template <>                                                                  \
  struct Fields<V> {                                                           \
    template <class K, class P = std::conditional_t<std::is_const_v<K>, const void, void>> \
    static constexpr auto refs([[maybe_unused]] K& k) {                        \
      return make_refs<P>(nullptr fields);                                     \
    }                                                                          \
  };
ZORQ_ACTION_KINDS(ZORQ_KIND_FIELDS, ZORQ_REF_FIELD, ZORQ_REF_DEFAULTED)
#undef ZORQ_KIND_FIELDS
#undef ZORQ_REF_DEFAULTED
#undef ZORQ_REF_FIELD

}  // namespace actions::model

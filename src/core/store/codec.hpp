#pragma once
// One field-table codec for every record kept on disk. A record lists its
// fields once (name, kind, required or defaulted, declared order); reading in
// object or array form and writing in declared or sorted order follow from it.
// The table is plain data: the code that reads and writes JSON is compiled
// once, in codec.cpp, so a record's own file needs no JSON library.
//
// A record declares ZORQ_RECORD_CODEC (core/store/record.hpp) and defines its
// table in its own source file:
//
//   const codec::Schema& Retry::schema() {
//     static const codec::Schema s{{codec::uint("max", &Retry::max), ...}, [] { return Retry{}; }};
//     return s;
//   }
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json_box.hpp"

namespace core::store::codec {

enum class Presence : uint8_t { Required, Defaulted };

enum class Kind : uint8_t {
  Text,       // std::string
  OptText,    // std::optional<std::string>: text or null
  Bool,       // bool
  UInt,       // an unsigned integer of `bytes` bytes
  Number,     // double
  OptNumber,  // std::optional<double>: number or null
  Any,        // JsonBox: any JSON value, null included
  OptAny,     // std::optional<JsonBox>: null reads as none
  Texts,      // std::vector<std::string>
  Flags,      // std::map<std::string, bool>
  Nested,     // a record with a table of its own
  List,       // std::vector of such records
};

struct Schema;

struct Field {
  std::string_view name;
  Kind kind = Kind::Text;
  Presence presence = Presence::Required;
  // The member's address inside a record of the table's type.
  std::function<void*(void*)> member;
  // UInt: the member's width in bytes.
  uint8_t bytes = 0;
  // Nested and List: the nested record's table.
  const Schema& (*nested)() = nullptr;
  // List: resizes the vector to n records and returns the first one's
  // address; the record count and the first address of a vector; the records' size.
  void* (*resize)(void* list, size_t n) = nullptr;
  const void* (*items)(const void* list, size_t& n) = nullptr;
  size_t stride = 0;
};

struct Schema {
  // `blank` returns the record every read starts from: it holds the value of
  // each missing defaulted field.
  template <class Blank>
  Schema(std::vector<Field> f, Blank blank, bool exact = false, std::string_view repeat_ok = {})
      : fields(std::move(f)),
        reset([blank = std::move(blank)](void* r) { *static_cast<std::invoke_result_t<Blank>*>(r) = blank(); }),
        array_exact(exact),
        repeat_ok_member(repeat_ok) {}

  // A record carried inside an action: read with read_struct, in the action
  // reader's words ("struct {name}" is what it expects) for its text,
  // optional text, boolean, texts, nested and list fields.
  template <class Blank>
  static Schema carried(std::string_view name, std::vector<Field> f, Blank blank) {
    Schema s(std::move(f), std::move(blank));
    s.struct_name = name;
    return s;
  }

  std::vector<Field> fields;
  // Sets a record of the table's type to the blank record.
  std::function<void(void*)> reset;
  // The array form must hold every field (else trailing defaults may be left out).
  bool array_exact = false;
  // A top-level member whose own object may repeat a name (the last value counts).
  std::string_view repeat_ok_member{};
  // Set for records carried inside actions (see carried).
  std::string_view struct_name{};
};

// Reads a record carried inside an action into `record` (a record of the
// table's type): entries in the value's order, missing required fields named
// after all entries; in the array form a missing required element and surplus
// elements (counted after the others were read) fail with the invalid-length
// text. The reader's message, or nothing when the record was read.
std::optional<std::string> read_struct(const Schema& s, const json& v, void* record);

namespace detail {
template <class R, class M>
std::function<void*(void*)> member(M R::*m) {
  return [m](void* r) -> void* { return &(static_cast<R*>(r)->*m); };
}
}  // namespace detail

// ---- field builders ----

template <class R>
Field text(std::string_view name, std::string R::*m, Presence p = Presence::Required) {
  return {name, Kind::Text, p, detail::member(m)};
}

// Text or null; null reads as absent and absent is written as null.
template <class R>
Field opt_text(std::string_view name, std::optional<std::string> R::*m) {
  return {name, Kind::OptText, Presence::Defaulted, detail::member(m)};
}

template <class R>
Field boolean(std::string_view name, bool R::*m, Presence p = Presence::Required) {
  return {name, Kind::Bool, p, detail::member(m)};
}

// Whole numbers written without fraction or exponent, not negative, within the width.
template <class R, class U>
Field uint(std::string_view name, U R::*m, Presence p = Presence::Required) {
  static_assert(std::is_unsigned_v<U> && !std::is_same_v<U, bool> && sizeof(U) <= 8);
  return {name, Kind::UInt, p, detail::member(m), static_cast<uint8_t>(sizeof(U))};
}

template <class R>
Field number(std::string_view name, double R::*m, Presence p = Presence::Required) {
  return {name, Kind::Number, p, detail::member(m)};
}

// Number or null; null reads as absent. A value that is not finite is written
// as null and so reads back as absent.
template <class R>
Field opt_number(std::string_view name, std::optional<double> R::*m) {
  return {name, Kind::OptNumber, Presence::Defaulted, detail::member(m)};
}

// Any JSON value, null included, kept as given.
template <class R>
Field any(std::string_view name, JsonBox R::*m, Presence p = Presence::Required) {
  return {name, Kind::Any, p, detail::member(m)};
}

// Any JSON value; null reads as none and none is written as null.
template <class R>
Field opt_any(std::string_view name, std::optional<JsonBox> R::*m) {
  return {name, Kind::OptAny, Presence::Defaulted, detail::member(m)};
}

template <class R>
Field texts(std::string_view name, std::vector<std::string> R::*m, Presence p = Presence::Required) {
  return {name, Kind::Texts, p, detail::member(m)};
}

template <class R>
Field flags(std::string_view name, std::map<std::string, bool> R::*m, Presence p = Presence::Required) {
  return {name, Kind::Flags, p, detail::member(m)};
}

// A nested record (object or array form); null is refused. Reading it starts
// from the nested record's own blank.
template <class R, class N>
Field nested(std::string_view name, N R::*m, Presence p = Presence::Required) {
  return {name, Kind::Nested, p, detail::member(m), 0, &N::schema};
}

// An array of nested records, each read from its own blank.
template <class R, class N>
Field list(std::string_view name, std::vector<N> R::*m, Presence p = Presence::Required) {
  Field f{name, Kind::List, p, detail::member(m), 0, &N::schema};
  f.resize = [](void* l, size_t n) -> void* {
    auto& v = *static_cast<std::vector<N>*>(l);
    v.assign(n, N{});
    return v.data();
  };
  f.items = [](const void* l, size_t& n) -> const void* {
    const auto& v = *static_cast<const std::vector<N>*>(l);
    n = v.size();
    return v.data();
  };
  f.stride = sizeof(N);
  return f;
}

}  // namespace core::store::codec

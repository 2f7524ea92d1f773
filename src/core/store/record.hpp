#pragma once
// What every stored record has: its JSON readers and writers, declared by
// ZORQ_RECORD_CODEC, and the file store's hooks for the record and for lists
// of it. Every record reads from an object (keys in any order, unknown keys
// skipped, a name given twice refused) or from an array of its field values
// in declared order, and writes every field in declared order (files) or with
// sorted keys (values in replies). The work is done once, in codec.cpp, from
// the record's field table (core/store/codec.hpp); nothing here needs the
// full JSON library.
#include <concepts>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/json_box.hpp"
#include "core/json_fwd.hpp"
#include "core/store.hpp"

namespace core::store::codec {

struct Schema;

// The non-template interface. `record` points to a record of the table's
// type; a read sets it to the table's blank first and leaves it unspecified
// when it fails.
AppResult<void> read_text(const Schema& s, std::string_view text, void* record);
AppResult<void> read_value(const Schema& s, const json& v, void* record);
std::string write_text(const Schema& s, const void* record);
void write_value(const Schema& s, const void* record, json& out);
void write_value(const Schema& s, const void* record, ordered_json& out);

// Lists (a JSON array of records; one refused element refuses the list).
// `room(n)` makes room for n records and returns the first one's address;
// the others follow every `stride` bytes.
AppResult<void> read_list(const Schema& s, std::string_view text, const std::function<void*(size_t)>& room,
                          size_t stride);
std::string write_list(const Schema& s, const void* first, size_t count, size_t stride);

template <class R>
AppResult<R> from_text(std::string_view text) {
  R r;
  if (auto ok = read_text(R::schema(), text, &r); !ok) return std::move(ok).error();
  return r;
}

template <class R>
AppResult<R> from_value(const json& v) {
  R r;
  if (auto ok = read_value(R::schema(), v, &r); !ok) return std::move(ok).error();
  return r;
}

template <class J, class R>
J to_value(const R& r) {
  J out;
  write_value(R::schema(), &r, out);
  return out;
}

}  // namespace core::store::codec

// The reading and writing members of a record. The value writers are
// templates only so that a header holding the record can do without the
// complete JSON type; callers use them as plain functions.
#define ZORQ_RECORD_CODEC(T)                                                                       \
  static const ::core::store::codec::Schema& schema();                                             \
  static ::core::AppResult<T> deserialize(std::string_view text) {                                 \
    return ::core::store::codec::from_text<T>(text);                                               \
  }                                                                                                \
  static ::core::AppResult<T> deserialize_value(const ::core::json& v) {                           \
    return ::core::store::codec::from_value<T>(v);                                                 \
  }                                                                                                \
  std::string serialize() const { return ::core::store::codec::write_text(schema(), this); }       \
  template <class J = ::core::json>                                                                \
  J serialize_value() const {                                                                      \
    return ::core::store::codec::to_value<J>(*this);                                               \
  }                                                                                                \
  template <class J = ::core::ordered_json>                                                        \
  J serialize_ordered() const {                                                                    \
    return ::core::store::codec::to_value<J>(*this);                                               \
  }                                                                                                \
  bool operator==(const T&) const = default

namespace core::store {

template <class R>
concept Record = requires(std::string_view t, const R& r) {
  { R::schema() } -> std::same_as<const codec::Schema&>;
  { R::deserialize(t) } -> std::same_as<AppResult<R>>;
  { r.serialize() } -> std::same_as<std::string>;
};

template <class R>
constexpr bool record_holds_secrets() {
  if constexpr (requires { R::holds_secrets; })
    return R::holds_secrets;
  else
    return false;
}

// A single record file: the record's own defaults.
template <Record R>
  requires requires { R::defaults(); }
struct Stored<R> {
  static R fallback() { return R::defaults(); }
  static AppResult<R> read(std::string_view text) { return R::deserialize(text); }
  static std::string write(const R& r) { return r.serialize(); }
  static constexpr bool secret = record_holds_secrets<R>();
};

// A list of records (a JSON array); one refused element refuses the file.
template <Record R>
struct Stored<std::vector<R>> {
  static std::vector<R> fallback() { return {}; }
  static AppResult<std::vector<R>> read(std::string_view text) {
    std::vector<R> out;
    auto room = [&out](size_t n) -> void* {
      out.resize(n);
      return out.data();
    };
    if (auto ok = codec::read_list(R::schema(), text, room, sizeof(R)); !ok) return std::move(ok).error();
    return out;
  }
  static std::string write(const std::vector<R>& list) {
    return codec::write_list(R::schema(), list.data(), list.size(), sizeof(R));
  }
  static constexpr bool secret = record_holds_secrets<R>();
};

}  // namespace core::store

#pragma once
// One field-table codec for every record kept on disk. A record lists its
// fields once (name, kind, required or defaulted, declared order); reading in
// object or array form and writing in declared or sorted order follow from it.
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/json_read.hpp"

namespace core::store::codec {

// A problem found while reading; empty means the field was read.
using Problem = std::optional<std::string>;

enum class Presence : uint8_t { Required, Defaulted };

template <class R>
struct Field {
  std::string_view name;
  Presence presence = Presence::Defaulted;
  std::function<Problem(R&, const json&)> read;
  std::function<ordered_json(const R&)> write;
};

template <class R>
struct Schema {
  std::vector<Field<R>> fields;
  // The record every read starts from: it holds the value of each missing
  // defaulted field.
  std::function<R()> blank;
  // The array form must hold every field (else trailing defaults may be left out).
  bool array_exact = false;
  // An object member whose own object may repeat a name (the last value counts).
  std::string_view repeat_ok_member{};
  // Set for records carried inside actions, which read with the action
  // reader's messages (read_struct): "struct {name}" is what they expect.
  std::string_view struct_name{};
};

// Each record defines its schema in its own source file.
template <class R>
const Schema<R>& schema();

// ---- value readers ----

inline std::string describe(const json& v) { return std::string(json_io::type_name(v)); }

inline Problem read_text(const json& v, std::string& out) {
  if (!v.is_string()) return fmt::format("invalid type: {}, expected a string", describe(v));
  out = v.get<std::string>();
  return std::nullopt;
}

inline Problem read_bool(const json& v, bool& out) {
  if (!v.is_boolean()) return fmt::format("invalid type: {}, expected a boolean", describe(v));
  out = v.get<bool>();
  return std::nullopt;
}

// Whole numbers written without fraction or exponent, not negative, within the width.
template <class U>
Problem read_uint(const json& v, U& out) {
  constexpr uint64_t kMax = std::numeric_limits<U>::max();
  uint64_t x = 0;
  if (v.is_number_unsigned()) {
    x = v.get<uint64_t>();
  } else if (v.is_number_integer()) {
    auto i = v.get<int64_t>();
    if (i < 0) return fmt::format("invalid value: {}, expected an integer from 0 to {}", i, kMax);
    x = static_cast<uint64_t>(i);
  } else {
    return fmt::format("invalid type: {}, expected an integer from 0 to {}", describe(v), kMax);
  }
  if (x > kMax) return fmt::format("invalid value: {}, expected an integer from 0 to {}", x, kMax);
  out = static_cast<U>(x);
  return std::nullopt;
}

inline Problem read_double(const json& v, double& out) {
  if (!v.is_number()) return fmt::format("invalid type: {}, expected a number", describe(v));
  out = v.get<double>();
  return std::nullopt;
}

inline Problem read_texts(const json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return fmt::format("invalid type: {}, expected an array of strings", describe(v));
  std::vector<std::string> list;
  list.reserve(v.size());
  for (const auto& e : v) {
    if (!e.is_string())
      return fmt::format("invalid type: {} in array, expected a string", describe(e));
    list.push_back(e.get<std::string>());
  }
  out = std::move(list);
  return std::nullopt;
}

inline Problem read_flags(const json& v, std::map<std::string, bool>& out) {
  if (!v.is_object()) return fmt::format("invalid type: {}, expected an object of booleans", describe(v));
  std::map<std::string, bool> m;
  for (const auto& [k, e] : v.items()) {
    if (!e.is_boolean())
      return fmt::format("invalid type: {} for `{}`, expected a boolean", describe(e), k);
    m[k] = e.get<bool>();
  }
  out = std::move(m);
  return std::nullopt;
}

// ---- record reading and writing ----

template <class R>
Problem read_record(const json& v, R& out);

template <class R>
ordered_json write_ordered(const R& r) {
  ordered_json o = ordered_json::object();
  for (const auto& f : schema<R>().fields) o[std::string(f.name)] = f.write(r);
  return o;
}

template <class R>
Problem read_record(const json& v, R& out) {
  const auto& s = schema<R>();
  const auto& fields = s.fields;
  R r = s.blank();
  if (v.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, val] : v.items()) {
      for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name != key) continue;
        if (auto p = fields[i].read(r, val)) return fmt::format("`{}`: {}", key, *p);
        seen[i] = true;
        break;
      }
    }
    for (size_t i = 0; i < fields.size(); ++i)
      if (!seen[i] && fields[i].presence == Presence::Required)
        return fmt::format("missing field `{}`", fields[i].name);
  } else if (v.is_array()) {
    if (v.size() > fields.size())
      return fmt::format("invalid length {}, expected at most {} elements", v.size(), fields.size());
    if (s.array_exact && v.size() != fields.size())
      return fmt::format("invalid length {}, expected {} elements", v.size(), fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i < v.size()) {
        if (auto p = fields[i].read(r, v[i]))
          return fmt::format("element {} (`{}`): {}", i + 1, fields[i].name, *p);
      } else if (fields[i].presence == Presence::Required) {
        return fmt::format("missing element {} (`{}`)", i + 1, fields[i].name);
      }
    }
  } else {
    return fmt::format("invalid type: {}, expected an object", describe(v));
  }
  out = std::move(r);
  return std::nullopt;
}

// The reading of a record carried inside an action: the same field table, the
// action reader's messages. Entries are read in the value's order, missing
// required fields are named after all entries; in the array form a missing
// required element and surplus elements (counted after the others were read)
// fail with the invalid-length message.
template <class R>
Problem read_struct(const json& v, R& out) {
  namespace jr = json_read;
  const auto& s = schema<R>();
  const auto& fields = s.fields;
  R r = s.blank();
  if (v.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    for (auto it = v.begin(); it != v.end(); ++it) {
      size_t i = 0;
      while (i < fields.size() && fields[i].name != it.key()) ++i;
      if (i == fields.size()) continue;
      if (seen[i]) return jr::duplicate_field(fields[i].name);
      seen[i] = true;
      if (auto p = fields[i].read(r, it.value())) return p;
    }
    for (size_t i = 0; i < fields.size(); ++i)
      if (!seen[i] && fields[i].presence == Presence::Required) return jr::missing_field(fields[i].name);
  } else if (v.is_array()) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i < v.size()) {
        if (auto p = fields[i].read(r, v[i])) return p;
      } else if (fields[i].presence == Presence::Required) {
        return jr::invalid_length(i, fmt::format("struct {} with {} element{}", s.struct_name, fields.size(),
                                                fields.size() == 1 ? "" : "s"));
      }
    }
    if (v.size() > fields.size()) return jr::invalid_length(v.size(), jr::elements_in_sequence(fields.size()));
  } else {
    return jr::invalid_type(v, fmt::format("struct {}", s.struct_name));
  }
  out = std::move(r);
  return std::nullopt;
}

// Strict parse of one JSON text: a name given twice in one object is refused,
// except inside the top-level member `repeat_ok` (empty: nowhere).
AppResult<json> parse_text(std::string_view text, std::string_view repeat_ok = {});

template <class R>
AppResult<R> from_value(const json& v) {
  R r;
  if (auto p = read_record<R>(v, r)) return AppError::from_json(*p);
  return r;
}

template <class R>
AppResult<R> from_text(std::string_view text) {
  auto parsed = parse_text(text, schema<R>().repeat_ok_member);
  if (!parsed) return std::move(parsed).error();
  return from_value<R>(*parsed);
}

template <class R>
AppResult<std::vector<R>> list_from_value(const json& v) {
  if (!v.is_array()) return AppError::from_json(fmt::format("invalid type: {}, expected an array", describe(v)));
  std::vector<R> out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    R r;
    if (auto p = read_record<R>(v[i], r)) return AppError::from_json(fmt::format("element {}: {}", i + 1, *p));
    out.push_back(std::move(r));
  }
  return out;
}

template <class R>
AppResult<std::vector<R>> list_from_text(std::string_view text) {
  auto parsed = parse_text(text);
  if (!parsed) return std::move(parsed).error();
  return list_from_value<R>(*parsed);
}

template <class R>
ordered_json list_ordered(const std::vector<R>& list) {
  ordered_json a = ordered_json::array();
  for (const auto& r : list) a.push_back(write_ordered(r));
  return a;
}

// ---- field builders ----

template <class R>
Field<R> text(std::string_view name, std::string R::*m, Presence p = Presence::Required) {
  return {name, p, [m](R& r, const json& v) { return read_text(v, r.*m); },
          [m](const R& r) { return ordered_json(r.*m); }};
}

// Text or null; null reads as absent and absent is written as null.
template <class R>
Field<R> opt_text(std::string_view name, std::optional<std::string> R::*m) {
  return {name, Presence::Defaulted,
          [m](R& r, const json& v) -> Problem {
            if (v.is_null()) {
              (r.*m).reset();
              return std::nullopt;
            }
            if (!v.is_string()) return fmt::format("invalid type: {}, expected a string or null", describe(v));
            r.*m = v.get<std::string>();
            return std::nullopt;
          },
          [m](const R& r) { return r.*m ? ordered_json(*(r.*m)) : ordered_json(); }};
}

template <class R>
Field<R> boolean(std::string_view name, bool R::*m, Presence p = Presence::Required) {
  return {name, p, [m](R& r, const json& v) { return read_bool(v, r.*m); },
          [m](const R& r) { return ordered_json(r.*m); }};
}

template <class R, class U>
Field<R> uint(std::string_view name, U R::*m, Presence p = Presence::Required) {
  static_assert(std::is_unsigned_v<U>);
  return {name, p, [m](R& r, const json& v) { return read_uint<U>(v, r.*m); },
          [m](const R& r) { return ordered_json(static_cast<uint64_t>(r.*m)); }};
}

template <class R>
Field<R> number(std::string_view name, double R::*m, Presence p = Presence::Required) {
  return {name, p, [m](R& r, const json& v) { return read_double(v, r.*m); },
          [m](const R& r) { return ordered_json(r.*m); }};
}

// Number or null; null reads as absent. A value that is not finite is written
// as null and so reads back as absent.
template <class R>
Field<R> opt_number(std::string_view name, std::optional<double> R::*m) {
  return {name, Presence::Defaulted,
          [m](R& r, const json& v) -> Problem {
            if (v.is_null()) {
              (r.*m).reset();
              return std::nullopt;
            }
            if (!v.is_number()) return fmt::format("invalid type: {}, expected a number or null", describe(v));
            r.*m = v.get<double>();
            return std::nullopt;
          },
          [m](const R& r) { return r.*m ? ordered_json(*(r.*m)) : ordered_json(); }};
}

// Any JSON value, null included, kept as given.
template <class R>
Field<R> any(std::string_view name, json R::*m, Presence p = Presence::Required) {
  return {name, p,
          [m](R& r, const json& v) -> Problem {
            r.*m = v;
            return std::nullopt;
          },
          [m](const R& r) { return ordered_json(r.*m); }};
}

// Any JSON value; null reads as none and none is written as null.
template <class R>
Field<R> opt_any(std::string_view name, std::optional<json> R::*m) {
  return {name, Presence::Defaulted,
          [m](R& r, const json& v) -> Problem {
            if (v.is_null())
              (r.*m).reset();
            else
              r.*m = v;
            return std::nullopt;
          },
          [m](const R& r) { return r.*m ? ordered_json(*(r.*m)) : ordered_json(); }};
}

template <class R>
Field<R> texts(std::string_view name, std::vector<std::string> R::*m, Presence p = Presence::Required) {
  return {name, p, [m](R& r, const json& v) { return read_texts(v, r.*m); },
          [m](const R& r) { return ordered_json(r.*m); }};
}

template <class R>
Field<R> flags(std::string_view name, std::map<std::string, bool> R::*m, Presence p = Presence::Required) {
  return {name, p, [m](R& r, const json& v) { return read_flags(v, r.*m); },
          [m](const R& r) {
            ordered_json o = ordered_json::object();
            for (const auto& [k, b] : r.*m) o[k] = b;
            return o;
          }};
}

// A nested record (object or array form); null is refused.
template <class R, class N>
Field<R> nested(std::string_view name, N R::*m, Presence p = Presence::Required) {
  return {name, p, [m](R& r, const json& v) { return read_record<N>(v, r.*m); },
          [m](const R& r) { return write_ordered<N>(r.*m); }};
}

}  // namespace core::store::codec

// Defines the members declared by ZORQ_RECORD_CODEC (core/store/records.hpp).
#define ZORQ_RECORD_CODEC_IMPL(T)                                                                  \
  ::core::AppResult<T> T::deserialize(std::string_view text) {                                     \
    return ::core::store::codec::from_text<T>(text);                                               \
  }                                                                                                \
  ::core::AppResult<T> T::deserialize_value(const ::core::json& v) {                               \
    return ::core::store::codec::from_value<T>(v);                                                 \
  }                                                                                                \
  std::string T::serialize() const { return ::core::json_io::dump_pretty(serialize_ordered()); }   \
  ::core::json T::serialize_value() const { return ::core::json(serialize_ordered()); }            \
  ::core::ordered_json T::serialize_ordered() const { return ::core::store::codec::write_ordered<T>(*this); }

// The field-table codec: the one place where records meet JSON.
#include "core/store/codec.hpp"

#include <limits>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/json_read.hpp"
#include "core/store/record.hpp"

namespace core::store::codec {
namespace {

namespace jr = json_read;
using jr::invalid_type_text;
using jr::invalid_value_text;

// A problem found while reading; empty means the field was read.
using Problem = std::optional<std::string>;

std::string describe(const json& v) { return std::string(json_io::type_name(v)); }

// The cast is unchecked: T must be exactly the member type that belongs to the field's kind, or
// the memory is misread.
template <class T>
T& at(const Field& f, void* record) {
  return *static_cast<T*>(f.member(record));
}
template <class T>
const T& at(const Field& f, const void* record) {
  // member() takes a non-const pointer, so constness is dropped for the call and put back on the
  // result.
  return *static_cast<const T*>(f.member(const_cast<void*>(record)));
}

// Shifting a 64-bit value by 64 is undefined, hence the separate case for 8 bytes. For 2 bytes the
// result is (1 << 16) - 1 = 65535.
uint64_t max_of(uint8_t bytes) {
  return bytes >= 8 ? std::numeric_limits<uint64_t>::max() : (uint64_t{1} << (8 * bytes)) - 1;
}

// Writes through a pointer of the member's own width, so that neighbouring members are not
// overwritten. The casts drop high bits silently; read_uint checks the range before it calls this.
void store_uint(void* p, uint8_t bytes, uint64_t x) {
  switch (bytes) {
    case 1:
      *static_cast<uint8_t*>(p) = static_cast<uint8_t>(x);
      break;
    case 2:
      *static_cast<uint16_t*>(p) = static_cast<uint16_t>(x);
      break;
    case 4:
      *static_cast<uint32_t*>(p) = static_cast<uint32_t>(x);
      break;
    default:
      *static_cast<uint64_t*>(p) = x;
  }
}

// The width must match the one used to store, or bytes beyond the member would be read.
uint64_t load_uint(const void* p, uint8_t bytes) {
  switch (bytes) {
    case 1:
      return *static_cast<const uint8_t*>(p);
    case 2:
      return *static_cast<const uint16_t*>(p);
    case 4:
      return *static_cast<const uint32_t*>(p);
    default:
      return *static_cast<const uint64_t*>(p);
  }
}

// ---- value readers ----

Problem read_text_value(const json& v, std::string& out) {
  if (!v.is_string()) return invalid_type_text(describe(v), "a string");
  out = v.get<std::string>();
  return std::nullopt;
}

Problem read_bool(const json& v, bool& out) {
  if (!v.is_boolean()) return invalid_type_text(describe(v), "a boolean");
  out = v.get<bool>();
  return std::nullopt;
}

// Whole numbers written without fraction or exponent, not negative, within the width.
Problem read_uint(const json& v, uint8_t bytes, void* out) {
  const uint64_t max = max_of(bytes);
  const std::string expected = fmt::format("an integer from 0 to {}", max);
  uint64_t x = 0;
  if (v.is_number_unsigned()) {
    x = v.get<uint64_t>();
  } else if (v.is_number_integer()) {
    // A signed value is tested for its sign before the cast: -1 would otherwise turn into
    // 18446744073709551615 and pass as a valid 8-byte number.
    auto i = v.get<int64_t>();
    if (i < 0) return invalid_value_text(std::to_string(i), expected);
    x = static_cast<uint64_t>(i);
  } else {
    return invalid_type_text(describe(v), expected);
  }
  if (x > max) return invalid_value_text(std::to_string(x), expected);
  store_uint(out, bytes, x);
  return std::nullopt;
}

// Whole numbers are accepted too, so 90 reads as 90.0.
Problem read_double(const json& v, double& out) {
  if (!v.is_number()) return invalid_type_text(describe(v), "a number");
  out = v.get<double>();
  return std::nullopt;
}

// Collects into a local list and moves it over at the end, so a bad element leaves `out` as it
// was.
Problem read_texts(const json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return invalid_type_text(describe(v), "an array of strings");
  std::vector<std::string> list;
  list.reserve(v.size());
  for (const auto& e : v) {
    if (!e.is_string()) return invalid_type_text(describe(e) + " in array", "a string");
    list.push_back(e.get<std::string>());
  }
  out = std::move(list);
  return std::nullopt;
}

// As with read_texts, `out` changes only when the whole object was read. The message names the key
// with the wrong value.
Problem read_flags(const json& v, std::map<std::string, bool>& out) {
  if (!v.is_object()) return invalid_type_text(describe(v), "an object of booleans");
  std::map<std::string, bool> m;
  for (const auto& [k, e] : v.items()) {
    if (!e.is_boolean()) return invalid_type_text(fmt::format("{} for `{}`", describe(e), k), "a boolean");
    m[k] = e.get<bool>();
  }
  out = std::move(m);
  return std::nullopt;
}

// Records nest, so read_field calls back into these two. They differ in their error texts, and a
// nested record is read by the same one as its parent.
Problem read_record(const Schema& s, const json& v, void* record);
Problem read_carried(const Schema& s, const json& v, void* record);

// A field of a record carried inside an action speaks the action reader's words.
Problem read_field(const Field& f, const json& v, void* record, bool carried) {
  switch (f.kind) {
    case Kind::Text:
      if (carried) return jr::read_text(v, at<std::string>(f, record));
      return read_text_value(v, at<std::string>(f, record));
    case Kind::OptText: {
      auto& m = at<std::optional<std::string>>(f, record);
      // Null clears an optional text, while a plain text field refuses null.
      if (v.is_null()) {
        m.reset();
        return std::nullopt;
      }
      if (carried) {
        std::string t;
        if (auto p = jr::read_text(v, t)) return p;
        m = std::move(t);
        return std::nullopt;
      }
      if (!v.is_string()) return invalid_type_text(describe(v), "a string or null");
      m = v.get<std::string>();
      return std::nullopt;
    }
    case Kind::Bool:
      if (carried) return jr::read_bool(v, at<bool>(f, record));
      return read_bool(v, at<bool>(f, record));
    case Kind::UInt:
      // No carried variant here: plain and carried records share the number readers and their
      // messages.
      return read_uint(v, f.bytes, f.member(record));
    case Kind::Number:
      return read_double(v, at<double>(f, record));
    case Kind::OptNumber: {
      auto& m = at<std::optional<double>>(f, record);
      if (v.is_null()) {
        m.reset();
        return std::nullopt;
      }
      if (!v.is_number()) return invalid_type_text(describe(v), "a number or null");
      m = v.get<double>();
      return std::nullopt;
    }
    case Kind::Any:
      // Takes whatever JSON is there, null included; OptAny below turns null into an empty
      // optional instead.
      at<JsonBox>(f, record) = v;
      return std::nullopt;
    case Kind::OptAny: {
      auto& m = at<std::optional<JsonBox>>(f, record);
      if (v.is_null())
        m.reset();
      else
        m = JsonBox(v);
      return std::nullopt;
    }
    case Kind::Texts:
      if (carried) return jr::read_text_list(v, at<std::vector<std::string>>(f, record));
      return read_texts(v, at<std::vector<std::string>>(f, record));
    case Kind::Flags:
      return read_flags(v, at<std::map<std::string, bool>>(f, record));
    case Kind::Nested:
      if (carried) return read_carried(f.nested(), v, f.member(record));
      return read_record(f.nested(), v, f.member(record));
    case Kind::List: {
      if (!v.is_array())
        return carried ? jr::invalid_type(v, "a sequence") : invalid_type_text(describe(v), "an array");
      // The element type is unknown here, so the field's resize makes room for the items and gives
      // the address of the first. Later ones are found by stride: with a stride of 64, item 2
      // starts at byte 128.
      auto* first = static_cast<char*>(f.resize(f.member(record), v.size()));
      for (size_t i = 0; i < v.size(); ++i) {
        void* item = first + i * f.stride;
        if (carried) {
          if (auto p = read_carried(f.nested(), v[i], item)) return p;
        } else if (auto p = read_record(f.nested(), v[i], item)) {
          // Positions in messages count from 1, so the item at index 0 is "element 1".
          return fmt::format("element {}: {}", i + 1, *p);
        }
      }
      return std::nullopt;
    }
  }
  return std::string("unknown field kind");
}

// Reads a record from an object by key, or from an array by position. Unknown keys are skipped.
// Each level puts its key in front of the problem, so a bad "max" inside "retry" reads "`retry`:
// `max`: ...". On failure the record may be partly filled.
Problem read_record(const Schema& s, const json& v, void* record) {
  const auto& fields = s.fields;
  // Clears what the record held before, so that absent fields show the blank's values and not old
  // data.
  s.reset(record);
  if (v.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, val] : v.items()) {
      for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name != key) continue;
        if (auto p = read_field(fields[i], val, record, false)) return fmt::format("`{}`: {}", key, *p);
        seen[i] = true;
        break;
      }
    }
    // Runs after the whole object was read, so a wrong value is reported before a missing key. The
    // first missing one in table order is named.
    for (size_t i = 0; i < fields.size(); ++i)
      if (!seen[i] && fields[i].presence == Presence::Required) return jr::missing_field(fields[i].name);
  } else if (v.is_array()) {
    // Lengths are checked before any element is read. An array may stop short unless array_exact
    // is set, as long as the elements left out are not required.
    if (v.size() > fields.size())
      return jr::invalid_length(v.size(), fmt::format("at most {} elements", fields.size()));
    if (s.array_exact && v.size() != fields.size())
      return jr::invalid_length(v.size(), fmt::format("{} elements", fields.size()));
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i < v.size()) {
        if (auto p = read_field(fields[i], v[i], record, false))
          return fmt::format("element {} (`{}`): {}", i + 1, fields[i].name, *p);
      } else if (fields[i].presence == Presence::Required) {
        return fmt::format("missing element {} (`{}`)", i + 1, fields[i].name);
      }
    }
  } else {
    return invalid_type_text(describe(v), "an object");
  }
  return std::nullopt;
}

// Follows the steps of read_record with the action reader's wording: problems come back without
// the key or element in front, and array_exact is not consulted.
Problem read_carried(const Schema& s, const json& v, void* record) {
  const auto& fields = s.fields;
  s.reset(record);
  if (v.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    for (auto it = v.begin(); it != v.end(); ++it) {
      size_t i = 0;
      while (i < fields.size() && fields[i].name != it.key()) ++i;
      if (i == fields.size()) continue;
      seen[i] = true;  // a parsed object holds each key once: the parser refused repeats
      if (auto p = read_field(fields[i], it.value(), record, true)) return p;
    }
    for (size_t i = 0; i < fields.size(); ++i)
      if (!seen[i] && fields[i].presence == Presence::Required) return jr::missing_field(fields[i].name);
  } else if (v.is_array()) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i < v.size()) {
        if (auto p = read_field(fields[i], v[i], record, true)) return p;
      } else if (fields[i].presence == Presence::Required) {
        // The length reported is the index of the first missing required field: one value for a
        // record of two required fields gives length 1.
        return jr::invalid_length(i, fmt::format("struct {} with {} element{}", s.struct_name, fields.size(),
                                                 fields.size() == 1 ? "" : "s"));
      }
    }
    // Checked after the elements, unlike in read_record, so a wrong value is reported before the
    // excess length.
    if (v.size() > fields.size()) return jr::invalid_length(v.size(), jr::elements_in_sequence(fields.size()));
  } else {
    return jr::invalid_type(v, fmt::format("struct {}", s.struct_name));
  }
  return std::nullopt;
}

// ---- writing ----

ordered_json write_ordered(const Schema& s, const void* record);

// The reverse of read_field, kind by kind. An empty optional becomes null, so its key still
// appears in the output.
ordered_json write_field(const Field& f, const void* record) {
  switch (f.kind) {
    case Kind::Text:
      return at<std::string>(f, record);
    case Kind::OptText: {
      const auto& m = at<std::optional<std::string>>(f, record);
      return m ? ordered_json(*m) : ordered_json();
    }
    case Kind::Bool:
      return at<bool>(f, record);
    case Kind::UInt:
      return load_uint(f.member(const_cast<void*>(record)), f.bytes);
    case Kind::Number:
      return at<double>(f, record);
    case Kind::OptNumber: {
      const auto& m = at<std::optional<double>>(f, record);
      return m ? ordered_json(*m) : ordered_json();
    }
    case Kind::Any:
      return ordered_json(*at<JsonBox>(f, record));
    case Kind::OptAny: {
      const auto& m = at<std::optional<JsonBox>>(f, record);
      return m ? ordered_json(**m) : ordered_json();
    }
    case Kind::Texts:
      return at<std::vector<std::string>>(f, record);
    case Kind::Flags: {
      ordered_json o = ordered_json::object();
      for (const auto& [k, b] : at<std::map<std::string, bool>>(f, record)) o[k] = b;
      return o;
    }
    case Kind::Nested:
      return write_ordered(f.nested(), f.member(const_cast<void*>(record)));
    case Kind::List: {
      size_t n = 0;
      // items gives the address of the first element and sets n to their number; with n at 0 the
      // address is not used.
      const auto* first = static_cast<const char*>(f.items(f.member(const_cast<void*>(record)), n));
      ordered_json a = ordered_json::array();
      for (size_t i = 0; i < n; ++i) a.push_back(write_ordered(f.nested(), first + i * f.stride));
      return a;
    }
  }
  return ordered_json();
}

// ordered_json keeps insertion order, so keys come out in table order. Every field is written,
// including those that hold their default.
ordered_json write_ordered(const Schema& s, const void* record) {
  ordered_json o = ordered_json::object();
  for (const auto& f : s.fields) o[std::string(f.name)] = write_field(f, record);
  return o;
}

}  // namespace

// Entry for records carried inside an action: the problem is returned as bare text, with nothing
// meaning success, so the caller can word its own error.
std::optional<std::string> read_struct(const Schema& s, const json& v, void* record) {
  return read_carried(s, v, record);
}

AppResult<void> read_value(const Schema& s, const json& v, void* record) {
  if (auto p = read_record(s, v, record)) return AppError::from_json(*p);
  return {};
}

// The schema may name one member for which the parser accepts repeats, which is passed along with
// the text. Parser errors are returned unchanged.
AppResult<void> read_text(const Schema& s, std::string_view text, void* record) {
  auto parsed = json_io::parse(text, s.repeat_ok_member);
  if (!parsed) return std::move(parsed).error();
  return read_value(s, *parsed, record);
}

std::string write_text(const Schema& s, const void* record) {
  return json_io::dump_pretty(write_ordered(s, record));
}

void write_value(const Schema& s, const void* record, ordered_json& out) { out = write_ordered(s, record); }
// Plain json sorts its keys, so the declared field order is lost here; the ordered overload keeps
// it.
void write_value(const Schema& s, const void* record, json& out) { out = json(write_ordered(s, record)); }

// `room` is called once, after the text proved to be an array, and must return space for that many
// records, `stride` bytes apart. The first bad element ends the reading, with the caller's list
// already resized and the later elements not read.
AppResult<void> read_list(const Schema& s, std::string_view text, const std::function<void*(size_t)>& room,
                          size_t stride) {
  auto v = json_io::parse(text);
  if (!v) return std::move(v).error();
  if (!v->is_array()) return AppError::from_json(invalid_type_text(describe(*v), "an array"));
  auto* first = static_cast<char*>(room(v->size()));
  for (size_t i = 0; i < v->size(); ++i)
    if (auto p = read_record(s, (*v)[i], first + i * stride))
      return AppError::from_json(fmt::format("element {}: {}", i + 1, *p));
  return {};
}

// With a count of 0, `first` is not read and the text is an empty array.
std::string write_list(const Schema& s, const void* first, size_t count, size_t stride) {
  ordered_json a = ordered_json::array();
  for (size_t i = 0; i < count; ++i) a.push_back(write_ordered(s, static_cast<const char*>(first) + i * stride));
  return json_io::dump_pretty(a);
}

}  // namespace core::store::codec

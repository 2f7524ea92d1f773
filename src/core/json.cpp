/*
 * Parses JSON strictly, explains why a text fails to parse, writes values to strings or stdio
 * streams, and implements JsonBox. All parsing goes through one template, whose callback keeps a
 * stack of open containers and stops the library's parser by throwing; the template catches that
 * and returns an error. syntax_problem parses first and walks the text a second time only to find
 * the position. parse_arguments takes its wording from there, so its message quotes none of the
 * input.
 */
#include "core/json.hpp"
#include "core/json_lines.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/json_box.hpp"
#include "core/json_read.hpp"
#include "core/util/text.hpp"

namespace core::json_io {
using core::util::is_utf8_continuation;
namespace {

// Thrown by the parse callback, as is TooDeep, to get out of the library's parser. Neither derives
// from the library's exception class, so each needs its own catch.
struct DuplicateKey {
  std::string key;
};
struct TooDeep {};

// State of one open container. Arrays get a frame too, so that each end event pops the frame its
// start event pushed.
struct Frame {
  bool object = false;
  bool repeat_ok = false;
  std::unordered_set<std::string> keys;
  // The member whose value is being read; an object opening next is that member's value.
  std::string last_key;
};

// nlohmann keeps the last of two equal keys silently; refusing them needs a
// callback that tracks the keys of every open object.
template <class J>
AppResult<J> parse_strict(std::string_view text, std::string_view repeat_ok) {
  std::vector<Frame> open;
  auto cb = [&open, repeat_ok](int depth, typename J::parse_event_t ev, J& parsed) {
    using E = typename J::parse_event_t;
    switch (ev) {
      case E::object_start: {
        // `depth` is the number of containers already open, 0 for the outermost, so 512 levels
        // pass and the 513th is refused.
        if (depth >= kMaxDepth) throw TooDeep{};
        Frame f;
        f.object = true;
        // Decided before the push, while `open` still ends with the parent. For
        // {"env":{"A":1,"A":2}} and the name "env", the stack holds just the outer object with
        // last_key "env", so the second A is let through and 2 counts. An object inside an array
        // under "env" finds two frames open and stays strict.
        f.repeat_ok = !repeat_ok.empty() && open.size() == 1 && open[0].object && open[0].last_key == repeat_ok;
        open.push_back(std::move(f));
        break;
      }
      case E::array_start:
        if (depth >= kMaxDepth) throw TooDeep{};
        open.emplace_back();
        break;
      case E::object_end:
      case E::array_end:
        if (!open.empty()) open.pop_back();
        break;
      case E::key: {
        if (open.empty()) break;
        auto& f = open.back();
        // For a key event the library passes the key itself as a string value.
        const auto& k = parsed.template get_ref<const std::string&>();
        if (!f.keys.insert(k).second && !f.repeat_ok) throw DuplicateKey{k};
        f.last_key = k;
        break;
      }
      default:
        break;
    }
    return true;
  };
  try {
    return J::parse(text.begin(), text.end(), cb, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const TooDeep&) {
    // syntax_problem recognises this message by the words "nesting deeper"; change both together.
    return AppError::from_json(fmt::format("nesting deeper than {} levels", kMaxDepth));
  } catch (const DuplicateKey& d) {
    return AppError::from_json(json_read::duplicate_field(d.key));
  } catch (const nlohmann::json::exception& e) {
    return AppError::from_json(e.what());
  }
}

}  // namespace

AppResult<json> parse(std::string_view text) { return parse_strict<json>(text, {}); }
AppResult<json> parse(std::string_view text, std::string_view repeat_ok_member) {
  return parse_strict<json>(text, repeat_ok_member);
}
AppResult<ordered_json> parse_ordered(std::string_view text) { return parse_strict<ordered_json>(text, {}); }

std::string SyntaxProblem::text() const {
  if (!located) return kind;
  return fmt::format("{} at line {}, column {} (byte {})", kind, line, column, byte);
}

std::optional<SyntaxProblem> syntax_problem(std::string_view text) {
  SyntaxProblem p;
  auto r = parse(text);
  if (r) return std::nullopt;
  // The strict checks of parse_strict: their texts would name the key.
  const std::string& m = r.error().message;
  // The error no longer carries the exception that caused it, so the kind is told from the
  // message. The words looked for come from json_read::duplicate_field and from parse_strict. Both
  // kinds return without a position.
  if (m.find("duplicate field") != std::string::npos) {
    p.kind = "duplicate key";
    return p;
  }
  if (m.find("nesting deeper") != std::string::npos) {
    p.kind = "nesting too deep";
    return p;
  }
  // Walk the text without building a value; only the failure is wanted.
  struct Locator final : nlohmann::json_sax<json> {
    bool failed = false;
    int id = 0;
    size_t byte = 0;
    bool at_end = false;
    // The value events store nothing and return true, which tells the parser to read on.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    // Returning false ends the walk, so the fields describe the first error.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
      failed = true;
      id = ex.id;
      byte = position;
      // Fixed wording of the parser; the quoted input that follows it is not used.
      at_end = std::string_view(ex.what()).find("unexpected end of input") != std::string_view::npos;
      return false;
    }
  } loc;
  try {
    json::sax_parse(text.begin(), text.end(), &loc);
  } catch (const nlohmann::json::exception&) {
    // The locator stops the parser without an exception; one that comes all
    // the same leaves it unset, and the text is then described as a whole.
  }
  if (!loc.failed) {
    p.kind = "not one JSON value";
    return p;
  }
  p.kind = loc.id == 102 || loc.id == 103 ? "invalid Unicode escape"
           : loc.at_end                    ? "unexpected end of input"
                                           : "syntax error";
  // The parser counts the bytes read, the offending one included.
  size_t at = loc.byte > 0 ? loc.byte - 1 : 0;
  // Keeps the loop below inside the text whatever count was reported. `at` may equal the size,
  // which places the problem at the end of the text.
  if (at > text.size()) at = text.size();
  p.located = true;
  p.byte = at;
  // Columns count characters, not bytes: a UTF-8 continuation byte does not move the column. In
  // {"é":x} the x is at byte 6, as é takes two bytes, and at column 6.
  for (size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++p.line;
      p.column = 1;
    } else if (!is_utf8_continuation(text[i])) {
      ++p.column;
    }
  }
  return p;
}

json parse_or_null(std::string_view text) {
  auto r = parse(text);
  // The text "null" and a text that does not parse give the same result; a caller who must tell
  // them apart needs `parse`.
  return r ? std::move(r).value() : json();
}

bool plain_json_line(std::string_view line) {
  return line.find('\0') == std::string_view::npos && !line.starts_with("\xEF\xBB\xBF");
}

AppResult<json> parse_arguments(std::string_view text) {
  // all_of is true for an empty range, so an empty text counts as blank too.
  bool blank = std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
  if (blank) return json();
  auto r = parse(text);
  if (!r) {
    auto problem = syntax_problem(text);
    return AppError::invalid(
        fmt::format("arguments are not valid JSON: {}", problem ? problem->text() : std::string("syntax error")));
  }
  // A written "null" passes like a blank text, while [1] is refused with "got array".
  if (!r->is_object() && !r->is_null())
    return AppError::invalid(fmt::format("arguments must be a JSON object (got {})", type_name(*r)));
  return std::move(r).value();
}

std::string dump_pretty(const json& v) { return v.dump(2, ' ', false, json::error_handler_t::replace); }
std::string dump_pretty(const ordered_json& v) {
  return v.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}
namespace {

// The library's own output adapters write to a string or an ostream; this one
// goes through stdio's buffer.
class FileOutput final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  // The stream is borrowed: nothing here flushes or closes it.
  explicit FileOutput(std::FILE* f) : f_(f) {}
  void write_character(char c) override {
    // The library's interface returns nothing from a write, so a failure is remembered and a later
    // successful write does not clear it.
    if (std::fputc(c, f_) == EOF) failed_ = true;
  }
  void write_characters(const char* s, std::size_t n) override {
    if (std::fwrite(s, 1, n, f_) != n) failed_ = true;
  }
  bool failed() const { return failed_; }

 private:
  std::FILE* f_;
  bool failed_ = false;
};

}  // namespace

bool write_to(std::FILE* out, const json& v, bool pretty, unsigned indent, unsigned at) {
  // Shared with the serializer, so that the failure flag can still be asked after the dump.
  auto adapter = std::make_shared<FileOutput>(out);
  nlohmann::detail::serializer<json> s(adapter, ' ', json::error_handler_t::replace);
  s.dump(v, pretty, false, indent, at);
  // True means stdio accepted every byte. What is still in its buffer can fail at the flush or
  // close, which is the caller's to check.
  return !adapter->failed();
}

bool write_pretty(std::FILE* out, const json& v) { return write_to(out, v, true, 2, 0); }

// An indent of -1 puts everything on one line.
std::string dump_compact(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }
std::string dump_compact(const ordered_json& v) {
  return v.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string_view type_name(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean";
    case json::value_t::string:
      return "string";
    case json::value_t::array:
      return "array";
    case json::value_t::object:
      return "object";
    // The library stores signed and unsigned integers as separate types; messages make no
    // difference between them.
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer";
    case json::value_t::number_float:
      return "floating point";
    default:
      return "value";
  }
}

}  // namespace core::json_io

namespace core {

// The special members are defined here, even the defaulted ones, because destroying the held value
// needs the complete json type and the header only declares it.
JsonBox::JsonBox() = default;
JsonBox::JsonBox(const json& v) : v_(std::make_unique<json>(v)) {}
JsonBox::JsonBox(json&& v) : v_(std::make_unique<json>(std::move(v))) {}
// Copies the value, not the pointer; an empty box gives an empty box without allocating.
JsonBox::JsonBox(const JsonBox& o) : v_(o.v_ ? std::make_unique<json>(*o.v_) : nullptr) {}
JsonBox::JsonBox(JsonBox&& o) noexcept = default;
JsonBox& JsonBox::operator=(const JsonBox& o) {
  if (this != &o) v_ = o.v_ ? std::make_unique<json>(*o.v_) : nullptr;
  return *this;
}
JsonBox& JsonBox::operator=(JsonBox&& o) noexcept = default;
JsonBox& JsonBox::operator=(const json& v) {
  // The new value is built before the old one is released, so `v` may be a part of the value this
  // box holds.
  v_ = std::make_unique<json>(v);
  return *this;
}
JsonBox& JsonBox::operator=(json&& v) {
  v_ = std::make_unique<json>(std::move(v));
  return *this;
}
JsonBox::~JsonBox() = default;

json& JsonBox::operator*() {
  // Access for writing fills an empty box with a null first, so there is a value to change.
  if (!v_) v_ = std::make_unique<json>();
  return *v_;
}
const json& JsonBox::operator*() const {
  // Reading an empty box allocates nothing and yields one shared null. A reference taken this way
  // does not follow the box when it gets a value later.
  static const json null;
  return v_ ? *v_ : null;
}

// Both sides go through the const operator*, so an empty box equals one that holds an explicit
// null.
bool JsonBox::operator==(const JsonBox& o) const { return **this == *o; }
bool JsonBox::operator==(const json& v) const { return **this == v; }

}  // namespace core

#pragma once
// The one JSON layer: strict reading (a key given twice is refused) and
// writing that never throws on invalid UTF-8. The readers' failure texts are
// in core/json_read.hpp. Needs only the forward declarations: a .cpp that
// builds or inspects values includes <nlohmann/json.hpp> itself.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json_fwd.hpp"

namespace core::json_io {

// Deeper values are refused: copying and comparing them recurses.
inline constexpr int kMaxDepth = 512;

// One complete JSON value; white space around it allowed, nothing else; no key
// given twice in one object; at most kMaxDepth levels. Errors are "internal"
// with a message beginning "JSON: ".
AppResult<json> parse(std::string_view text);
// The same, except that the object held by the top-level member
// `repeat_ok_member` may repeat a name (the last value counts).
AppResult<json> parse(std::string_view text, std::string_view repeat_ok_member);
AppResult<ordered_json> parse_ordered(std::string_view text);
// Null when the text is not exactly one JSON value.
json parse_or_null(std::string_view text);

// Why a text is not one JSON value, fit for a log line: a kind from a fixed
// vocabulary and, where the parser can tell, the position. Never any of the
// text itself (a damaged settings file may hold a token). Nothing when the
// text parses.
struct SyntaxProblem {
  std::string kind;      // "syntax error", "unexpected end of input", "duplicate key", ...
  bool located = false;  // byte, line and column are known
  size_t byte = 0;       // 0-based offset of the offending byte
  size_t line = 1, column = 1;
  // "syntax error at line 3, column 7 (byte 41)"
  std::string text() const;
};
std::optional<SyntaxProblem> syntax_problem(std::string_view text);

// Two-space indent, one blank after each colon, {} and [] for empty containers.
std::string dump_pretty(const json& v);
std::string dump_pretty(const ordered_json& v);
std::string dump_compact(const json& v);
std::string dump_compact(const ordered_json& v);
// dump_pretty straight into a stdio stream, without the whole text in memory
// first (a listing of a big folder is tens of megabytes). False when a write
// failed; errno tells why.
bool write_pretty(std::FILE* out, const json& v);
// The same with the serializer's layout chosen by the caller: `indent` spaces
// a level, the value starting `at` spaces in (a value inside a larger text).
bool write_to(std::FILE* out, const json& v, bool pretty, unsigned indent, unsigned at);

// Name of a JSON type as the store's error texts spell it: "null", "boolean",
// "integer", "floating point", "string", "array", "object".
std::string_view type_name(const json& v);

}  // namespace core::json_io

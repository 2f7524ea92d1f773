#pragma once
// Reading rules for text that arrives from outside as JSON: a query's
// arguments and the lines of a JSON-lines file.
#include <string_view>

#include "core/error.hpp"
#include "core/json_fwd.hpp"

namespace core::json_io {

// Whether a line of a JSON-lines file may be read as a record: it holds no
// NUL byte (the parser takes one for the end of the text, so what follows
// would pass unseen) and does not open with a byte-order mark (a writer of
// ours never puts one there). Other lines are damaged and skipped.
bool plain_json_line(std::string_view line);

// A query's arguments as a caller wrote them: a JSON object, or null for an
// empty text. Anything else is refused with invalid_input naming the problem:
// a typo must not run the query with its defaults.
AppResult<json> parse_arguments(std::string_view text);

}  // namespace core::json_io

#pragma once
// Reading the minute history without a JSON value per line: the files are
// read newest first in blocks from their end, and the JSON parser's events
// for each line go straight into the few fields the history needs. A line
// counts exactly when the strict JSON reader would accept it (duplicate keys,
// bad escapes, invalid UTF-8, numbers out of range and trailing text all
// refused), so the lines counted and kept are the ones a read of whole values
// would give.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/metrics/points.hpp"

namespace core::store {
class JsonlStore;
}  // namespace core::store

namespace metrics {

// The fields of one stored minute record.
struct MinuteLine {
  int64_t ts = 0;
  Copied mem_total;
  std::array<double, kFigCount> fig{};  // kNone where absent or not a number
};

enum class LineKind : uint8_t {
  invalid,  // not one JSON value: skipped and not counted
  other,    // JSON, but no object with an integer "ts" (in the signed 64-bit range)
  point,
};
LineKind parse_minute_line(std::string_view line, MinuteLine& out);

Row row_of(const MinuteLine& line);

// Hands each JSON line among the newest `limit` of the store (current file,
// then rotated files 1, 2, ...) to `visit`, newest first. For a point the
// line holds its fields; for any other JSON line only the figures and
// "mem_total" are filled (kNone and absent unless it is an object), and its
// "ts" means nothing. `text` is the line as stored.
using MinuteVisit = std::function<void(LineKind kind, const MinuteLine& line, std::string_view text)>;
void visit_minute_lines(const core::store::JsonlStore& store, size_t limit, const MinuteVisit& visit);

struct MinuteRead {
  std::vector<MinuteLine> lines;   // newest first, "ts" at least `since`
  std::vector<std::string> texts;  // the text of the first `keep_text` of them
};
// The newest `limit` JSON lines of the store (current file, then rotated
// files 1, 2, ...), keeping the points whose "ts" is at least `since`.
MinuteRead read_minute_lines(const core::store::JsonlStore& store, size_t limit, int64_t since, size_t keep_text);

}  // namespace metrics

/*
 * Binds the "files.*" query names to the functions that answer them, in a constant table that is
 * handed out as a span. Rows whose arguments map one to one go straight to the answering function
 * through adapt. Search and listing pass through small wrappers first, because they also need the
 * whole argument object: one to refuse bad numbers, the other to choose between the whole folder
 * and a window of it.
 */
#include "modules/files/queries.hpp"

#include <nlohmann/json.hpp>

#include "core/json_stream.hpp"
#include "modules/files/archive.hpp"
#include "modules/files/content.hpp"
#include "modules/files/desk.hpp"
#include "modules/files/entry.hpp"
#include "modules/files/tree.hpp"
#include "modules/mod.hpp"
#include "modules/row.hpp"

namespace files {
namespace {
using modules::adapt;
using modules::Api;
namespace arg = modules::arg;

constexpr uint64_t kDefaultWindow = 200;
// The keys search() reads through number(), which treats an unusable value as absent. A numeric
// filter added there belongs here too, or a bad value would silently widen the search instead of
// being refused.
constexpr const char* kSearchNumbers[] = {"min_size", "max_size", "modified_within_days", "modified_before_days"};

// The search reads its filters from the whole argument object, "path" among
// them; its numbers are refused here as every row's are.
core::AppResult<core::Envelope> search_args(const core::Host& host, const core::json& args) {
  auto path = modules::text(args, "path");
  if (!path) return std::move(path).error();
  for (const char* key : kSearchNumbers)
    if (auto n = modules::optional_unsigned(args, key); !n) return std::move(n).error();
  return search(host, *path, args);
}

// A listing asked with "offset", "limit" or "sort" comes in windows; without
// any of them it is the whole folder, as it always was.
core::json_stream::Streamed list_args(const core::Host& host, std::string_view path, bool hidden, uint64_t offset,
                                      uint64_t limit, const core::json& args) {
  auto whole = [](core::Envelope&& e) { return core::json_stream::Streamed{std::move(e.value), {}, {}}; };
  // The raw arguments are asked because offset and limit arrive with their defaults, 0 and 200,
  // already filled in. "desc" alone does not select a window.
  if (!modules::member(args, "offset") && !modules::member(args, "limit") && !modules::member(args, "sort"))
    return list_rows(host, path, hidden);
  ListWindow window;
  window.offset = offset;
  window.limit = limit;
  // A window asked by offset or limit alone is ordered by name; an unknown key is answered with
  // Unsupported, not with some fallback order.
  auto sort = list_sort(modules::optional_text(args, "sort").value_or("name"));
  if (!sort) return whole(modules::avail(modules::Status::Unsupported, "Unknown sort key", nullptr));
  window.sort = *sort;
  window.desc = modules::flag(args, "desc");
  return whole(list_window(host, path, hidden, window));
}

constexpr modules::QueryRow kRows[] = {
    {"files.list",
     adapt<&list_args>(arg::text<"path">, arg::flag<"hidden">, arg::unsigned_or<"offset", 0>,
                       arg::unsigned_or<"limit", kDefaultWindow>, arg::whole),
     Api::files},
    {"files.props", adapt<&props>(arg::text<"path">), Api::files},
    {"files.checksum", adapt<&checksum>(arg::text<"path">, arg::text_or<"algo", "sha256">), Api::files},
    {"files.compare", adapt<&compare>(arg::text<"a">, arg::text<"b">), Api::files},
    {"files.preview", adapt<&preview>(arg::text<"path">), Api::files},
    {"files.archive_list", adapt<&archive_names>(arg::text<"path">), Api::files},
    {"files.archive_test", adapt<&archive_test>(arg::text<"path">), Api::files},
    {"files.search", adapt<&search_args>(arg::whole), Api::files},
    {"files.types", adapt<&type_analysis>(arg::text<"path">), Api::files},
    {"files.compare_dirs", adapt<&compare_dirs>(arg::text<"a">, arg::text<"b">), Api::files},
    {"files.trash", adapt<&trash>(), Api::files},
    {"files.places", adapt<&places>(), Api::files},
    {"files.recent", adapt<&recent>(), Api::files},
    {"files.activity", adapt<&activity>(), Api::files},
    {"files.recovery", adapt<&recovery_options>(), Api::files},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace files

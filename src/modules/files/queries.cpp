#include "modules/files/queries.hpp"

#include <nlohmann/json.hpp>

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
namespace arg = modules::arg;

// The search reads its filters from the whole argument object, "path" among them.
core::AppResult<core::Envelope> search_args(const core::json& args) {
  auto path = modules::text(args, "path");
  if (!path) return std::move(path).error();
  return search(*path, args);
}

constexpr modules::QueryRow kRows[] = {
    {"files.list", adapt<&list>(arg::text("path"), arg::flag("hidden"))},
    {"files.props", adapt<&props>(arg::text("path"))},
    {"files.checksum", adapt<&checksum>(arg::text("path"), arg::text_or("algo", "sha256"))},
    {"files.compare", adapt<&compare>(arg::text("a"), arg::text("b"))},
    {"files.preview", adapt<&preview>(arg::text("path"))},
    {"files.archive_list", adapt<&archive_names>(arg::text("path"))},
    {"files.archive_test", adapt<&archive_test>(arg::text("path"))},
    {"files.search", adapt<&search_args>(arg::whole())},
    {"files.types", adapt<&type_analysis>(arg::text("path"))},
    {"files.compare_dirs", adapt<&compare_dirs>(arg::text("a"), arg::text("b"))},
    {"files.trash", adapt<&trash>()},
    {"files.places", adapt<&places>()},
    {"files.recent", adapt<&recent>()},
    {"files.activity", adapt<&activity>()},
    {"files.recovery", adapt<&recovery_options>()},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace files

#pragma once
// Carrying out a cleanup: each category scanned afresh, its items removed
// one by one through descriptors, one history line per finished run.
#include <functional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/json_fwd.hpp"
#include "core/tasks.hpp"
#include "modules/cleanup/categories.hpp"

namespace actions::native {

// Path texts that are never deleted, wherever they appear.
bool never_touched(std::string_view path);

// Removes one scanned item: its folder is reached from the anchor without
// following a link, and only the very file scanned (same device and inode,
// still a regular file) is unlinked. 0 when removed, ENOENT when it vanished
// or changed, else the errno.
int remove_item(const cleanup::CleanupItem& item);
// Removes a tree below an open folder, children first; links are removed
// themselves. 0 or the first errno.
int remove_tree_at(int dir_fd, const char* name);

// The bytes the categories hold now: the measure taken before a run. Its
// scan is kept for this thread's next clean_categories of the same
// categories and roots, if that starts within a few seconds: the run would
// walk the same folders again at once. The run still checks each file as
// it deletes it (reached without links, same device and inode).
uint64_t measure_before_clean(const std::vector<std::string>& ids,
                              const cleanup::Roots& roots = cleanup::Roots::current());

// A plan's totals of one category. Its scan is kept a few seconds for the
// measure before the run that follows (taken once, only while the
// exclusions are still the list it was scanned with): starting a run plans
// it and measures it at once, and both walked the same folders.
std::pair<uint64_t, uint64_t> planned_totals(std::string_view id,
                                             const cleanup::Roots& roots = cleanup::Roots::current());

// What a run is given beside its categories.
struct CleanupRunOptions {
  cleanup::Roots roots = cleanup::Roots::current();
  // Called between a category's scan and its deletions (tests swap files there).
  std::function<void(std::string_view id, const std::vector<cleanup::CleanupItem>& items)> before_delete;
};

core::AppResult<core::json> clean_categories(const std::vector<std::string>& ids, core::tasks::ProgressSink& sink,
                                             const CleanupRunOptions& options = {});

}  // namespace actions::native

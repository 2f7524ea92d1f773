/*
 * Ties each member of a history entry to the name its record field goes by, in one schema built on
 * first use and shared by later callers.
 */
#include "core/history/entry.hpp"

#include "core/store/codec.hpp"

namespace core::history {
using namespace core::store::codec;

const Schema& HistoryEntry::schema() {
  constexpr auto D = Presence::Defaulted;
  // A function-local static is initialised once, even when several threads make the first call
  // together, so the reference handed out stays the same from call to call. The list follows the
  // order of the struct's members, which is the order of writing; a new member needs its line here
  // at the matching place.
  static const Schema s{{
                            text("id", &HistoryEntry::id),
                            text("ts", &HistoryEntry::ts),
                            text("module", &HistoryEntry::module),
                            text("action", &HistoryEntry::action),
                            text("title", &HistoryEntry::title),
                            text("result", &HistoryEntry::result),
                            text("verification", &HistoryEntry::verification),
                            boolean("privileged", &HistoryEntry::privileged),
                            uint("duration_ms", &HistoryEntry::duration_ms),
                            opt_text("error", &HistoryEntry::error),
                            opt_text("recovery", &HistoryEntry::recovery),
                            text("user", &HistoryEntry::user),
                            any("before", &HistoryEntry::before, D),
                            any("after", &HistoryEntry::after, D),
                        },
                        [] { return HistoryEntry{}; }};
  return s;
}

}  // namespace core::history

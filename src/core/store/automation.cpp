/*
 * Ties automation rules and their retry policy to JSON through two field tables, the rule's table
 * nesting the policy's. Reading starts from a blank record, so a defaulted key that is absent
 * takes the member initialiser from the header.
 */
#include "core/store/automation.hpp"

#include "core/store/codec.hpp"

namespace core::store {
using namespace codec;
constexpr auto D = Presence::Defaulted;

const Schema& Retry::schema() {
  // Both keys are required once "retry" is given; the default policy applies
  // only when the whole key is absent (Automation's blank holds it).
  static const Schema s{{
                            uint("max", &Retry::max),
                            uint("delay_minutes", &Retry::delay_minutes),
                        },
                        [] { return Retry{}; }};
  return s;
}

// A rule without "enabled" loads as enabled, and one without "retry" gets 1 and 15. Given {"max":
// 3} as "retry", it is refused for the missing delay_minutes. The trigger and action are kept as
// raw JSON, with no check of their content here.
const Schema& Automation::schema() {
  static const Schema s{{
                            text("id", &Automation::id),
                            text("name", &Automation::name),
                            boolean("enabled", &Automation::enabled, D),
                            any("trigger", &Automation::trigger),
                            any("action", &Automation::action),
                            nested("retry", &Automation::retry, D),
                            opt_text("last_run", &Automation::last_run),
                            opt_text("last_result", &Automation::last_result),
                            opt_text("last_detail", &Automation::last_detail),
                            text("created", &Automation::created, D),
                            boolean("require_approval", &Automation::require_approval, D),
                            opt_text("pending_since", &Automation::pending_since),
                        },
                        [] { return Automation{}; }};
  return s;
}

}  // namespace core::store

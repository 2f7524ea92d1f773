/*
 * Ties backup jobs and their retention policy to JSON through two field tables, the job's table
 * nesting the policy's. The reader resets a record to its blank before filling it, so absent keys
 * take their values from the lambdas here.
 */
#include "core/store/backup.hpp"

#include "core/store/codec.hpp"

namespace core::store {
using namespace codec;
constexpr auto D = Presence::Defaulted;

// Reading a given "retention" object resets it to Retention{} first, so {"keep_daily": 7} yields
// keep_last 10 and keep_daily 7. With the whole key absent this table is not used, and the job's
// own four zeros stay.
const Schema& Retention::schema() {
  static const Schema s{{
                            uint("keep_last", &Retention::keep_last, D),
                            uint("keep_daily", &Retention::keep_daily, D),
                            uint("keep_weekly", &Retention::keep_weekly, D),
                            uint("keep_monthly", &Retention::keep_monthly, D),
                        },
                        [] { return Retention{}; }};
  return s;
}

const Schema& Job::schema() {
  static const Schema s{{
                            text("id", &Job::id),
                            text("name", &Job::name),
                            text("kind", &Job::kind),
                            text("engine", &Job::engine),
                            texts("sources", &Job::sources, D),
                            texts("excludes", &Job::excludes, D),
                            text("destination", &Job::destination),
                            text("mode", &Job::mode, D),
                            boolean("compression", &Job::compression, D),
                            opt_text("gpg_recipient", &Job::gpg_recipient),
                            opt_text("schedule", &Job::schedule),
                            nested("retention", &Job::retention, D),
                            boolean("enabled", &Job::enabled, D),
                            text("created", &Job::created, D),
                        },
                        [] {
                          Job j;
                          // The member has no initialiser, so without this line a job lacking
                          // "mode" would load with an empty one.
                          j.mode = default_mode();
                          return j;
                        }};
  return s;
}

std::string Job::default_mode() { return "incremental"; }

}  // namespace core::store

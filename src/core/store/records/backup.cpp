#include "core/store/codec.hpp"
#include "core/store/records.hpp"
#include "modules/backup/defaults.hpp"

namespace core::store {
using codec::Presence;
constexpr auto D = Presence::Defaulted;

template <>
const codec::Schema<Retention>& codec::schema<Retention>() {
  static const Schema<Retention> s{{
                                       uint("keep_last", &Retention::keep_last, D),
                                       uint("keep_daily", &Retention::keep_daily, D),
                                       uint("keep_weekly", &Retention::keep_weekly, D),
                                       uint("keep_monthly", &Retention::keep_monthly, D),
                                   },
                                   [] { return Retention{}; }};
  return s;
}

template <>
const codec::Schema<Job>& codec::schema<Job>() {
  static const Schema<Job> s{{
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
                               j.mode = backup::default_mode();
                               return j;
                             }};
  return s;
}

ZORQ_RECORD_CODEC_IMPL(Retention)
ZORQ_RECORD_CODEC_IMPL(Job)

}  // namespace core::store

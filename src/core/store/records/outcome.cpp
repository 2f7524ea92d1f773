#include "core/store/codec.hpp"
#include "core/store/records.hpp"

namespace core::store {
using codec::Presence;

template <>
const codec::Schema<Verification>& codec::schema<Verification>() {
  static const Schema<Verification> s{{
                                          text("status", &Verification::status),
                                          text("detail", &Verification::detail),
                                          opt_any("after", &Verification::after),
                                      },
                                      [] { return Verification{}; },
                                      /*array_exact=*/true};
  return s;
}

template <>
const codec::Schema<Outcome>& codec::schema<Outcome>() {
  static const Schema<Outcome> s{{
                                     any("result", &Outcome::result),
                                     opt_any("before", &Outcome::before),
                                     nested("verification", &Outcome::verification),
                                 },
                                 [] { return Outcome{}; },
                                 /*array_exact=*/true};
  return s;
}

ZORQ_RECORD_CODEC_IMPL(Verification)
ZORQ_RECORD_CODEC_IMPL(Outcome)

}  // namespace core::store

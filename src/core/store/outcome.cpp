/*
 * Holds the field tables for a step's outcome and for the verification nested in it, each built on
 * first use.
 */
#include "core/store/outcome.hpp"

#include "core/store/codec.hpp"

namespace core::store {
using namespace codec;

// In array form the order of this table decides the meaning: ["failed", "no reply"] sets status
// and detail and leaves after empty.
const Schema& Verification::schema() {
  static const Schema s{{
                            text("status", &Verification::status),
                            text("detail", &Verification::detail),
                            opt_any("after", &Verification::after),
                        },
                        // The array form may leave "after" out.
                        [] { return Verification{}; }};
  return s;
}

// Only before is optional; result and verification have no default marking.
const Schema& Outcome::schema() {
  static const Schema s{{
                            any("result", &Outcome::result),
                            opt_any("before", &Outcome::before),
                            nested("verification", &Outcome::verification),
                        },
                        [] { return Outcome{}; },
                        /*exact=*/true};
  return s;
}

}  // namespace core::store

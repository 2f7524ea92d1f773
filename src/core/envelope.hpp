#pragma once
// The reply envelope of every query: {"_availability": {"status"[, "reason"]},
// "collected_at", "data"}. A distinct type, so a handler's return type says
// whether it answers a whole envelope or a bare value to be wrapped.
#include <string_view>

#include "core/json_fwd.hpp"

namespace core::envelope {

// A template only so that this header needs no more than the forward
// declaration of the JSON type: the member is instantiated where an envelope
// is built or read, and those files have the full JSON header.
template <class J>
struct Basic {
  J value;
};
using Envelope = Basic<json>;

// Status "available", no reason, collected now.
Envelope ok(json data);
// The reason is written even when empty.
Envelope avail(std::string_view status, std::string_view reason, json data);
// "missing_dependency" with the install hint for the tool's package; data null.
Envelope missing(std::string_view tool);

}  // namespace core::envelope

namespace core {
using envelope::Envelope;
}  // namespace core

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

// What a reply could find out. The wire text of each is `text(status)`.
enum class Status { Available, Partial, Unsupported, MissingDependency, PermissionRequired };

std::string_view text(Status status);
// A status as another reply wrote it. Text that names no status is a fault of
// the reply that wrote it, so it fails (internal error) instead of passing on.
Status parse_status(std::string_view text);

// Status "available", no reason, collected now.
Envelope ok(json data);
// The reason is written even when empty.
Envelope avail(Status status, std::string_view reason, json data);
// "missing_dependency" with the install hint for the tool's package; data null.
Envelope missing(std::string_view tool);

}  // namespace core::envelope

namespace core {
using envelope::Envelope;
}  // namespace core

#pragma once
// The alerts' query rows ("alerts.*"): the notification centre's notes,
// rules and deliveries as the Alerts page reads and changes them.
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace alerts {

std::span<const modules::QueryRow> queries();

}  // namespace alerts

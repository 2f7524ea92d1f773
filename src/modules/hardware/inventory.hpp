#pragma once
// "hardware.inventory": the whole hardware picture in one reply, each section
// the data of its own query's reply.
#include <span>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace hardware {

struct InventorySection {
  std::string_view key;
  core::Envelope (*read)(const core::Host& host);
};

// The sections in the order they are read.
std::span<const InventorySection> inventory_sections();

// {key: that section's "data" (null when its reply has none)} for every
// section, read one after another, with "generated" set to `generated`.
core::json inventory_of(const core::Host& host, std::span<const InventorySection> sections, std::string generated);

// Always available, whatever each section answered.
core::Envelope inventory(const core::Host& host);

}  // namespace hardware

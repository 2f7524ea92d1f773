#pragma once
// The PCI bus as lspci describes it ("-vmm -k -nn"): one object per device,
// keys lower-cased, values as printed, repeated "Module" lines gathered in
// "modules"; "driver" only when a kernel driver is bound.
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace hardware {

// One device block; lines without ":\t" are ignored, so a block of none gives {}.
core::json parse_lspci_record(std::string_view block);
// The blocks of a whole output, blank pieces skipped.
core::json parse_lspci(std::string_view text);
// Runs lspci (30 s); an empty list when it cannot be run.
core::json lspci_records(const core::Host& host);
// "hardware.pci": {"devices", "without_driver"}; missing_dependency without lspci.
core::Envelope pci(const core::Host& host);

}  // namespace hardware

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
// Whether a device record lacks a driver it needs: none bound, and its class
// is not a bridge (host, PCI, ISA) or a signal processing controller, which
// do their work without one. Every count of devices without a driver uses
// this one reading.
bool lacks_driver(const core::json& record);
// "hardware.pci": {"devices", "without_driver"} (the devices that lack one);
// missing_dependency without lspci.
core::Envelope pci(const core::Host& host);

}  // namespace hardware

#pragma once
// Sound cards (ALSA's card list and the PCI audio controllers) and network
// adapters (every interface of /sys/class/net, and the Bluetooth adapters).
#include <filesystem>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace hardware {

// The first line of a card in /proc/asound/cards: a digit after leading
// white space (the kernel's "no soundcards" placeholder is not one).
bool is_card_line(std::string_view line);
// {card: the line trimmed}.
core::json alsa_card(std::string_view line);
core::json parse_alsa_cards(std::string_view text);
// {alsa_cards, controllers}: controllers are the audio records among
// `pci_records`, in their order.
core::json audio_data(const core::Host& host, const core::json& pci_records);

// {driver, driver_version, mac, mtu, name, physical, speed_mbps, state,
// wireless} of one interface folder; the driver's version is looked up under
// <root>/sys/module.
core::json net_adapter(const std::filesystem::path& folder, const core::Host& host);
// A "speed" file's text as a number of Mbit/s: 1 or more, else null.
core::json speed_mbps(std::string_view text);
// {driver, name} of one adapter folder.
core::json bluetooth_adapter(const std::filesystem::path& folder);
// {bluetooth, interfaces}.
core::json net_adapters_data(const core::Host& host);

// "hardware.audio" and "hardware.network".
core::Envelope audio_hw(const core::Host& host);
core::Envelope net_adapters(const core::Host& host);

}  // namespace hardware

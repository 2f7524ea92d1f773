/*
 * Binds the peripherals query names to the functions that answer them. Each row wraps its function
 * with adapt, and queries() hands the table out as a span.
 */
#include "modules/peripherals/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/peripherals/audio.hpp"
#include "modules/peripherals/bluetooth.hpp"
#include "modules/peripherals/cameras.hpp"
#include "modules/peripherals/displays.hpp"
#include "modules/peripherals/night_light.hpp"
#include "modules/peripherals/printers.hpp"
#include "modules/peripherals/sound_tests.hpp"
#include "modules/row.hpp"

namespace peripherals {
namespace {
using modules::adapt;
using modules::Api;
using modules::Windows;
namespace arg = modules::arg;

// The two sound tests leave the last column at its default, while the other rows set Api::read.
// speaker_test is bound to "both", which it handles like any text other than "left" and "right".
constexpr modules::QueryRow kRows[] = {
    {"peripherals.displays", adapt<&peripherals::displays>(), Windows::no, Api::read},
    {"peripherals.nightlight", adapt<&peripherals::night_light>(), Windows::no, Api::read},
    {"peripherals.printers", adapt<&peripherals::printers>(), Windows::no, Api::read},
    {"peripherals.bluetooth", adapt<&peripherals::bluetooth>(), Windows::no, Api::read},
    {"peripherals.cameras", adapt<&peripherals::cameras>(), Windows::no, Api::read},
    {"peripherals.audio", adapt<&peripherals::audio>(), Windows::no, Api::read},
    {"peripherals.speaker_test", adapt<&peripherals::speaker_test>(arg::text_or<"channel", "both">), Windows::no},
    {"peripherals.mic_test", adapt<&peripherals::mic_test>(), Windows::no},
};

}  // namespace

// The array has static storage, so the span stays valid after the call.
std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace peripherals

#pragma once
// The speaker test (the freedesktop channel sounds through pw-play) and the
// microphone test (a short pw-record capture, measured, then deleted).
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace peripherals {

// The query "peripherals.speaker_test": "right", "left", or both for any
// other text; the sounds are looked up in `sounds`.
core::Envelope speaker_test_in(const core::Host& host, const std::string& channel, const std::filesystem::path& sounds);
core::Envelope speaker_test(const core::Host& host, const std::string& channel);

// A WAV recording measured: {"peak", "rms_dbfs", "verdict"}; nothing for a
// file of 999 bytes or fewer (nothing captured).
std::optional<core::json> measure_recording(std::string_view wav);

// Waits while the recorder captures into the file at the path given.
using RecordingWait = std::function<void(const std::filesystem::path&)>;
// The query "peripherals.mic_test": records for as long as `wait` takes and
// reports `seconds`. One test at a time per process.
core::Envelope mic_test_with(const core::Host& host, const RecordingWait& wait, int seconds);
core::Envelope mic_test(const core::Host& host);

}  // namespace peripherals

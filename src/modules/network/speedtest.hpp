#pragma once
// "network.speedtest": one HTTPS download and one upload with curl against
// the speed-test host, latency from the ping test, each result kept in the
// "speedtests" history.
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/envelope.hpp"
#include "core/json_fwd.hpp"
#include "modules/network/probe.hpp"

namespace network {

inline constexpr std::string_view kSpeedNote =
    "Single-stream HTTPS test (50 MB down / 10 MB up). Results vary with server load and Wi-Fi conditions.";

// Mbit/s (two decimals) from curl's "-w" line "SPEED BYTES SECONDS STATUS"
// and its exit code. A measurement needs more than 0 bytes moved and a 2xx
// status; a transfer cut off by --max-time (exit 28) still counts, with no
// status yet when the server had not answered. Anything else is nothing.
std::optional<double> transfer_mbps(std::string_view printed, int exit_code);

// A private file of `size` zero bytes, "zorq-up-{pid}-XXXXXX" in `folder`,
// made with O_EXCL and O_NOFOLLOW, mode 0600, removed when this ends. `path`
// is empty when it could not be made.
class UploadFile {
 public:
  UploadFile(const std::filesystem::path& folder, uint64_t size);
  ~UploadFile();
  UploadFile(const UploadFile&) = delete;
  UploadFile& operator=(const UploadFile&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// "unsupported" without running anything while local-only is on;
// missing_dependency without curl; otherwise one record, stored, and
// "unsupported" with the record when the download gave no figure.
core::Envelope speedtest(const Runner& runner = system_runner());

}  // namespace network

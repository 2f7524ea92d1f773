/*
 * Works out the Secure Boot state in steps, from the EFI folder to the presence of mokutil and
 * then to its output. Every exit returns the same two members, so callers have a single shape to
 * read.
 */
#include "modules/hardware/secure_boot.hpp"

#include <chrono>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/text.hpp"

namespace hardware {

namespace {
core::json mokutil_missing() { return {{"detail", "mokutil not installed"}, {"state", "unknown"}}; }
}  // namespace

// "SecureBoot enabled" gives "enabled"; text with neither word gives "unknown". The trimmed output
// is kept as the detail either way.
core::json secure_boot_from_output(std::string_view stdout_text) {
  std::string detail = core::util::trim(stdout_text);
  const char* state = detail.find("enabled") != std::string::npos    ? "enabled"
                      : detail.find("disabled") != std::string::npos ? "disabled"
                                                                     : "unknown";
  return {{"detail", detail}, {"state", state}};
}

core::json secure_boot_state(const core::Host& host) {
  // With an error_code, exists reports a failed lookup as false instead of throwing.
  std::error_code ec;
  if (!std::filesystem::exists(host.path("/sys/firmware/efi"), ec)) return {{"detail", "Legacy BIOS boot — Secure Boot not available"}, {"state", "unsupported"}};
  if (!host.has_tool("mokutil")) return mokutil_missing();
  auto out = host.run("mokutil", {"--sb-state"}, std::chrono::seconds(30));
  if (!out) return mokutil_missing();
  // A failed mokutil (no EFI variables, no access) has not told the state.
  if (out->code != 0) return {{"detail", core::exec::classify_failure("mokutil", *out).message}, {"state", "unknown"}};
  return secure_boot_from_output(out.value().out);
}

}  // namespace hardware

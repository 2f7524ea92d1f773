#pragma once
// Places a program can use to start again on its own ("security.persistence"):
// shell start files, autostart entries, user units, the crontab, the
// linker's preload list, recently changed system units and set-ID programs
// in temporary and local folders. A review list, not a malware scanner.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace security {

// Fetch-and-run or a network shell, judged on the lower-cased text.
bool is_suspicious_command(std::string_view command);

// The set-ID indicator of one walked regular file, or null when it carries
// no set-ID bit, is a known program or lies outside the walked folders.
core::json setid_indicator(std::string_view path, uint32_t mode, uint32_t uid);

// Machine folders below `root`, the user's files below `home`; `crontab` is
// the user's crontab text, `now_secs` the clock for the 14-day cut-off.
core::json persistence_data(const core::Host& host, const std::filesystem::path& home, std::string_view crontab,
                            int64_t now_secs);
core::Envelope persistence(const core::Host& host);

}  // namespace security

#pragma once
// Certificate expiry ("security.certs"): the system's and the user's
// certificate files, each asked of openssl, soonest expiry first.
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace security {

// Candidate files in examination order: *.crt and *.pem (not links) of
// /usr/local/share/ca-certificates and /etc/ssl/certs below `root`, then the
// regular files (links followed) of ~/.local/share/certs and ~/.config/certs.
struct CertCandidate {
  std::string path;  // as shown: the machine's path
  std::string file;  // as opened: below the host's root
};
std::vector<CertCandidate> certificate_candidates(const core::Host& host, const std::filesystem::path& home);

// Seconds since 1970 of an openssl "notAfter" text ("%b %d %H:%M:%S %Y GMT").
std::optional<std::time_t> parse_not_after(std::string_view text);

// One row from openssl's "-enddate -subject -issuer" output.
core::json certificate_row(const std::string& path, std::string_view openssl_output, std::time_t now,
                           const std::filesystem::path& home);
// Sorted rows and the counts: {"certificates", "expired", "expiring", "note"}.
core::json certificates_data(core::json rows);

// Reads the host's files; paths handed to openssl are below its root too.
core::Envelope certs_for(const core::Host& host, const std::filesystem::path& home, std::time_t now);
core::Envelope certs(const core::Host& host);

}  // namespace security

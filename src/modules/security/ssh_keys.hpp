#pragma once
// An audit of the user's own SSH material in ~/.ssh ("security.ssh_keys"):
// each key pair found by its public key, its size, fingerprint, comment,
// permissions, passphrase and weakness. Private key contents never leave
// this file: they are looked at for their encryption and nothing else.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace security {

// {"bits", "fingerprint", "comment", "type"} from `ssh-keygen -l` output:
// words 1, 2, 3 (redacted) and the last; null where the line is too short.
core::json fingerprint_fields(std::string_view line);
// DSA at any size, RSA below 3072 bits; judged on the fingerprint line.
bool weak_key(std::string_view line);

// Whether a private key's text alone shows its encryption: an "ENCRYPTED"
// marker, the cipher name of an OpenSSH key, or a plain PEM key. None when
// the text does not say (ssh-keygen decides then).
std::optional<bool> passphrase_from_text(std::string_view key_text);
// The decision: not present gives none; the text decides when it can;
// otherwise ssh-keygen's exit code with an empty passphrase (none when it
// could not run, or the key is no regular file and so was never shown to it).
std::optional<bool> passphrase_protected(bool present, bool regular, std::string_view key_text,
                                         const std::optional<int>& empty_passphrase_exit);

// Lines holding a key: not blank, and not beginning with "#".
uint64_t authorized_key_lines(std::string_view text);
// Every line, a last one without a line break included.
uint64_t line_count(std::string_view text);

// "security.ssh_keys" over `home`/.ssh, with ssh-keygen run on `host`; and
// over the user's own home folder.
core::Envelope ssh_keys_in(const core::Host& host, const std::filesystem::path& home);
core::Envelope ssh_keys(const core::Host& host);

}  // namespace security

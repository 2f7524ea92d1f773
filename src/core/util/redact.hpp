#pragma once
// Masks secrets in text that is logged, stored, exported or shown.
#include <string>
#include <string_view>

#include "core/json_fwd.hpp"

namespace core::util {

// Private keys, credentials in URLs, Bearer/Basic credentials, provider
// tokens and name=value (or JSON "name": value) secrets; always a fresh copy.
// Runs in time linear in the text, whatever its length or content.
std::string redact(std::string_view text);
// The same without its rule for the word after a lead word ("my token
// VALUE"): for the system's own sentences, which name such things without
// quoting them ("Password contains invalid characters").
std::string redact_credentials(std::string_view text);

// Every string redacted; scalar members under a secret-looking key become
// "[REDACTED]". Keys and order are kept.
json redact_value(const json& value);
ordered_json redact_value(const ordered_json& value);

}  // namespace core::util

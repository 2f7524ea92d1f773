#pragma once
// The baseline of thirteen common endpoint controls ("security.compliance"),
// read off four other reports: the security score, the security products,
// the release lifecycle and the password policy.
#include <string>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace compliance {

// "{product} ({running|not running})" of one security products row.
std::string product_label(const core::json& row);

// The thirteen controls from the four replies (whole envelopes: only their
// "data" is read) and the counts over them.
core::json checklist(const core::json& score, const core::json& antivirus, const core::json& lifecycle,
                     const core::json& password);
// The reply's data: checklist plus framework, generated (the time given),
// hostname and os.
core::json compliance_data(const core::json& score, const core::json& antivirus, const core::json& lifecycle,
                           const core::json& password, const core::json& hostname, const core::json& os,
                           std::string generated);
core::Envelope compliance(const core::Host& host);

}  // namespace compliance

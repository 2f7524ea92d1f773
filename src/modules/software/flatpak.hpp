#pragma once
// The Flatpak queries: installed refs ("software.flatpak"), remotes
// ("software.flatpak_remotes") and one application's sandbox permissions
// ("software.flatpak_permissions"), from flatpak's tab-separated columns.
#include <optional>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace software {

// One installed ref from a line of "flatpak list" with the columns
// application, name, version, branch, origin, installation, size, arch, ref;
// nothing for a line of fewer than nine fields. Every value stays text.
std::optional<core::json> flatpak_row(std::string_view line);
// One remote from a line of "flatpak remotes" with the columns name, title,
// url, options; a field the line lacks is null.
core::json flatpak_remote_row(std::string_view line);

// The handlers: each answers the missing-dependency reply without flatpak,
// before looking at its argument.
core::Envelope flatpaks(const core::Host& host);
core::Envelope flatpak_remotes(const core::Host& host);
core::Envelope flatpak_permissions(const core::Host& host, std::string_view app);

}  // namespace software

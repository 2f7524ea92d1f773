#pragma once
// The application catalogue: every visible launcher with the package that
// provides it, its version, size, publisher and menu category; the catalogue
// grouped by category; and the applications whose program was not used lately.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace software {

// The display category of a launcher's "categories" (an array of texts): the
// first row of a fixed table, in table order, found in the list; "Other".
std::string main_category(const core::json& categories);

struct PackageFacts {
  std::string version;
  uint64_t size = 0;  // bytes
};

// What the catalogue joins launchers with, each built once per call.
struct AppTables {
  std::unordered_map<std::string, std::string> owner;        // launcher path -> package
  std::unordered_map<std::string, PackageFacts> facts;       // package -> version and size
  std::unordered_map<std::string, std::string> publisher;    // package -> maintainer's name
  std::unordered_map<std::string, core::json> snaps;         // snap name -> snapd's object
};

// "dpkg -S" output: path -> the first package named, without architecture.
std::unordered_map<std::string, std::string> owners_from(std::string_view dpkg_s);
// "${Package}\t${Version}\t${Installed-Size}" lines (KiB, given in bytes).
std::unordered_map<std::string, PackageFacts> package_facts_from(std::string_view listing);
// "${Package}\t${Maintainer}" lines, the maintainer reduced to a name.
std::unordered_map<std::string, std::string> publishers_from(std::string_view listing);
// snapd's installed snaps by name; anything but an array gives none.
std::unordered_map<std::string, core::json> snaps_by_name(const core::json& snaps);

// The "path" of a launcher row when it is text.
std::optional<std::string> system_launcher_path(const core::json& launcher);
// The catalogue row of a launcher: nothing when it is hidden.
std::optional<core::json> app_row(const core::json& launcher, const AppTables& tables);

// "software.apps": the host's launcher folders and package database.
core::Envelope apps(const core::Host& host);
// "software.categories": {category: [{id, name}, ...]}.
core::Envelope categories(const core::Host& host);

// The unused-application row of a catalogue row, measured at `now` (Unix
// seconds): nothing when its program cannot be found or examined, or was
// used less than `days` ago.
std::optional<core::json> unused_row(const core::Host& host, const core::json& app, int64_t now, uint64_t days);
// "software.unused": always "partial", access times being approximate.
core::Envelope unused(const core::Host& host, uint64_t days);

}  // namespace software

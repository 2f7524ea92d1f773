#pragma once
// The package database's leftovers and faults: "software.orphans" (what can
// be cleaned out) and "software.failed" (traces of installations that went
// wrong), with the dpkg lock test.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/util/descriptors.hpp"
#include "core/json_fwd.hpp"

namespace software {

// The files (as /proc/locks names them) of every lock held, waiters left
// out, in a /proc/locks text.
using HeldLock = core::util::LockId;
std::vector<HeldLock> held_locks(std::string_view proc_locks);
// Whether some process holds a lock on the host's /var/lib/dpkg/lock-frontend
// or /var/lib/dpkg/lock, by its /proc/locks: it names the locks of every user,
// where a lookup of open files sees only the caller's own processes.
bool dpkg_locked(const core::Host& host);

// The names of "rc" lines of a "${db:Status-Abbrev} ${Package}" listing.
core::json residual_names(std::string_view listing);
// The names of "apt list --installed" lines marked "[installed,local]".
core::json local_names(std::string_view listing);
// The advice texts for the facts of "software.failed".
core::json failure_guidance(std::string_view audit, const core::json& half_installed, const core::json& apt_failures,
                            const core::json& snap_failures);

core::Envelope orphans(const core::Host& host);
core::Envelope failed_installs(const core::Host& host);

}  // namespace software

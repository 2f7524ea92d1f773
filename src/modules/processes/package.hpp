#pragma once
// The running processes whose program file belongs to a Debian package.
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace processes {

// The lines of "dpkg-query -L" output that hold "/bin/", "/libexec/" or
// "/lib/". With `usr_merged` each path under /bin, /sbin, /lib or /lib64
// also stands in its /usr form and the reverse: the kernel names a program
// by the path it was started from, dpkg by the one it unpacked.
std::set<std::string> package_paths(std::string_view listing, bool usr_merged);
// Whether the host's /bin is a link (to usr/bin).
bool is_usr_merged(const core::Host& host);
// {pid, name, cpu, mem, read_total, write_total} of the rows whose "exe" is
// one of the paths, in row order.
core::json package_process_rows(const std::set<std::string>& paths, const std::vector<core::json>& rows);

// Whether a process in the host's /proc runs one of the programs: its "exe"
// link names one of the paths, as the process table reads it. One link per
// process, where the table takes two passes 200 ms apart over every file
// that describes each one.
bool runs_any(const core::Host& host, const std::set<std::string>& paths);

// dpkg-query -L for the package, then the process table; the snapshot is
// taken only when the package has program paths. Empty on any failure.
core::json of_package(const core::Host& host, std::string_view package,
                      const std::function<std::vector<core::json>()>& snapshot_rows);
// This machine's, with the program's process table.
core::json of_package(const core::Host& host, std::string_view package);
// The same from a "dpkg-query -L" listing already read.
core::json of_listing(const core::Host& host, std::string_view listing,
                      const std::function<std::vector<core::json>()>& snapshot_rows);

}  // namespace processes

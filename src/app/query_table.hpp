#pragma once
// The query table every front door answers from: the application's rows and
// every module's, joined once; and the one dispatcher over it.
#include <string_view>

#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "modules/table.hpp"

namespace app {

// Every row, joined on first use. A name registered twice stops the program
// there with a message naming it.
const modules::Table& table();
const modules::QueryRow* find_row(std::string_view name);
// The row of `name` from the lists its prefix is registered in, without
// joining the table; null when not there.
const modules::QueryRow* home_row(std::string_view name);

// The one dispatcher: exact name match, arguments read before the handler
// runs over `host`, the machine the query is asked of.
core::AppResult<core::json> query(const core::Host& host, std::string_view name, const core::json& args);
// The same over the process's own machine.
core::AppResult<core::json> query(std::string_view name, const core::json& args);

// The build a dispatch answers as. The Windows build refuses every name off
// its list before any handler runs and answers three names itself; a Linux
// test can ask as the Windows build to see the refusals.
enum class Platform { linux_build, windows_build };
inline constexpr Platform kThisPlatform =
#ifdef _WIN32
    Platform::windows_build;
#else
    Platform::linux_build;
#endif
core::AppResult<core::json> query_on(const core::Host& host, Platform platform, std::string_view name,
                                     const core::json& args);

// The reply of `query` written to `out`: a handler with a large array writes
// its rows as they are produced, any other reply is written whole. Nothing is
// written when the call fails before its reply.
core::AppResult<void> write_query(const core::Host& host, std::string_view name, const core::json& args,
                                  core::json_stream::Writer& out);

}  // namespace app

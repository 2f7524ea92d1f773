// The short-lived query mode: one reply on standard output, nothing logged.
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "app/query_table.hpp"
#include "core/exec_groups.hpp"
#include "core/json.hpp"
#include "core/json_stream.hpp"
#include "core/json_lines.hpp"
#include "core/tasks.hpp"
#include "entry/entry.hpp"
#include "modules/files/entry.hpp"
#include "modules/mod.hpp"
#include "modules/notifications/delivery.hpp"
#include "modules/table.hpp"

namespace entry {

bool write_all(std::FILE* f, std::string_view s) {
  errno = 0;
  bool ok = std::fwrite(s.data(), 1, s.size(), f) == s.size();
  ok = std::fflush(f) == 0 && ok && !std::ferror(f);
  return ok;
}

namespace {
// Ended from outside (a caller's time-out, Ctrl-C): the tools this query
// started go with it, then the signal does what it would have done.
void on_end_signal(int sig) {
  core::exec::end_running_tools();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}
}  // namespace

int run_query_cli(std::string_view name, const std::optional<std::string>& json_text) {
  struct sigaction sa {};
  sa.sa_handler = on_end_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  // SIGKILL reaches no handler: the kernel ends the tools then.
  core::exec::tools_die_with_process();
  // The process ends with its reply: nothing it would read ahead for a next
  // query is ever asked for.
  files::look_ahead(false);
  // A large reply goes out in few writes; nothing has been written yet.
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 20);
  auto args = json_text ? core::json_io::parse_arguments(*json_text) : core::AppResult<core::json>(core::json());
  // An unknown name is the first thing to tell, whatever the arguments.
  core::AppResult<void> r;
  core::json_stream::TextWriter out(stdout, 2);
  if (args || !app::find_row(name))
    r = app::write_query(core::host(), name, args ? *args : core::json(), out);
  else
    r = std::move(args).error();
  bool written = false;
  if (r) {
    out.raw("\n");
    errno = 0;
    written = out.flush();
    written = std::fflush(stdout) == 0 && written && !std::ferror(stdout);
    if (!written) {
      // Standard output full or closed: the caller got no answer, so this is
      // no success. Say why where it can still be read.
      int e = out.error() ? out.error() : errno ? errno : EIO;
      core::AppError err = core::AppError::from_errno(e);
      err.message = fmt::format("The reply could not be written to standard output: {}",
                                std::error_code(e, std::generic_category()).message());
      write_all(stderr, err.to_json_text() + "\n");
    }
  } else {
    write_all(stderr, r.error().to_json_text() + "\n");
  }
  // Work the query started (a backup, an automation run) would die midway
  // with the process.
  while (core::tasks::running_count() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Each delivery ends by itself (a webhook's 10 s, the mail program's 60 s).
  notifications::wait_for_deliveries();
  return r && written ? 0 : 1;
}

}  // namespace entry

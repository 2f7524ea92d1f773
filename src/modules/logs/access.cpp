/*
 * Decides whether a user may read every journal, and counts journal lines chunk by chunk as
 * journalctl writes them, without gathering the output.
 */
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "core/exec.hpp"
#include "core/util/folders.hpp"
#include "modules/logs/journal.hpp"
#include "modules/users/accounts.hpp"

namespace logs {

// Root passes without a group lookup and an unnamed user fails; otherwise membership in adm or
// systemd-journal decides.
bool reads_all_journals(const core::Host& host, std::string_view user, uid_t euid) {
  if (euid == 0) return true;
  if (user.empty()) return false;
  auto groups = users::user_groups(user, host);
  return std::any_of(groups.begin(), groups.end(),
                     [](const std::string& g) { return g == "adm" || g == "systemd-journal"; });
}

bool reads_all_journals(const core::Host& host) {
  return reads_all_journals(host, host.user_name(), host.as_root() ? 0 : host.user_id());
}

// Chunks may split a line: "a\nb" counts one and leaves open_ true, then "c\n" counts a second and
// clears it.
void LineCounter::feed(std::string_view bytes) {
  if (bytes.empty()) return;
  lines_ += static_cast<uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  open_ = bytes.back() != '\n';
}

core::AppResult<uint64_t> count_journal_lines(const core::Host& host, const std::vector<std::string>& args) {
  LineCounter counter;
  auto r = host.run_chunked("journalctl", args, std::chrono::seconds(30),
                            [&](std::string_view bytes) { counter.feed(bytes); });
  if (!r) return std::move(r).error();
  return counter.lines();
}

}  // namespace logs

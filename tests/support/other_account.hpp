#pragma once
// Running a program as another account (root only), for the checks of what a
// user without administrator rights sees.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "core/exec.hpp"
#include "support/fixtures.hpp"

namespace zorq_test {

// setpriv (by its full path where found) and the words that make what
// follows them run as `uid`, with the group of the same number and no other
// groups.
std::vector<std::string> as_account(uid_t uid);
// The same words as the start of a shell command line.
std::string as_account_shell(uid_t uid);

// Who runs the program, and in what surroundings.
struct OtherAccount {
  // Not nobody by default: a daemon running as nobody would share its
  // per-user limits.
  uid_t uid = unused_uid();
  // When set: made and given to the account, the program's HOME, with its
  // ZORQ_CONFIG_DIR and ZORQ_DATA_DIR inside ("config", "data"): a home it
  // may write, not root's.
  std::filesystem::path home{};
  // Written to its standard input, which is then closed; none: /dev/null.
  std::optional<std::string> input{};
  std::chrono::seconds limit{60};
};

// Runs the built `program` (a copy the account can reach when its own folder
// is closed to others) with `args` as `who`, through setpriv.
core::AppResult<core::exec::CommandOutput> run_as_account(const std::string& program,
                                                          const std::vector<std::string>& args,
                                                          const OtherAccount& who = {});

}  // namespace zorq_test

/*
 * Puts together one command line and hands it to core::exec: setpriv's words first, then optional
 * env settings, then the program and its arguments. The shell form and the direct run share the
 * same prefix, so both switch accounts alike.
 */
#include "support/other_account.hpp"

#include <unistd.h>

#include <stdexcept>

namespace zorq_test {
namespace fs = std::filesystem;

std::vector<std::string> as_account(uid_t uid) {
  const std::string id = std::to_string(uid);
  const auto setpriv = core::exec::find_program("setpriv");
  return {setpriv ? *setpriv : "setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
}

std::string as_account_shell(uid_t uid) {
  std::string line;
  for (const auto& word : as_account(uid)) line += (line.empty() ? "" : " ") + word;
  return line;
}

core::AppResult<core::exec::CommandOutput> run_as_account(const std::string& program,
                                                          const std::vector<std::string>& args,
                                                          const OtherAccount& who) {
  std::vector<std::string> words = as_account(who.uid);
  if (!who.home.empty()) {
    fs::create_directories(who.home);
    // Needs root. Only the last folder changes hands; parents made on the way keep their owner.
    if (::chown(who.home.c_str(), who.uid, who.uid) != 0)
      throw std::runtime_error("cannot give " + who.home.string() + " to " + std::to_string(who.uid));
    // env follows setpriv's words, so the program starts with these values as the new account.
    words.insert(words.end(),
                 {"/usr/bin/env", "HOME=" + who.home.string(), "ZORQ_CONFIG_DIR=" + (who.home / "config").string(),
                  "ZORQ_DATA_DIR=" + (who.home / "data").string()});
  }
  words.push_back(program_for_anyone(program));
  words.insert(words.end(), args.begin(), args.end());
  // The runner takes the executable apart from its arguments.
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  if (who.input) return core::exec::run_input(words.front(), rest, *who.input, who.limit);
  return core::exec::run(words.front(), rest, who.limit);
}

}  // namespace zorq_test

#pragma once
// Whole-program cases beside a real journald in a private namespace
// (tests/support/with-journal): each case runs one sh script there and reads
// back the pieces it printed.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/exec.hpp"
#include "core/util/text.hpp"
#include "support/fixtures.hpp"

namespace zorq_test {

// The pieces a harness script printed, split at lines reading "@@".
inline std::vector<std::string> harness_pieces(const std::string& out) {
  std::vector<std::string> parts(1);
  for (auto line : core::util::split_lines(out)) {
    if (line == "@@")
      parts.emplace_back();
    else
      parts.back().append(line).append("\n");
  }
  return parts;
}

class JournalHarness : public testing::Test {
 protected:
  void SetUp() override {
    // Scripts also run the program as other accounts.
    ::chmod(home.path.c_str(), 0777);
    ZORQ_NEED_TOOL_NAMESPACE();
  }

  // Runs `script` under sh inside a fresh harness, with the program as $1 and
  // `more` after it; sets `skipped` when the harness cannot be made here. The
  // script may call `await ARGS`, which waits (bounded) until journalctl ARGS
  // shows what it just logged.
  std::vector<std::string> in_journal(const std::string& script, const std::vector<std::string>& more = {},
                                      std::chrono::seconds limit = std::chrono::seconds(110)) {
    static constexpr const char* await =
        "await() { i=0; until journalctl -q -o cat \"$@\" | grep -q .; do i=$((i+1)); "
        "[ $i -gt 500 ] && { echo 'entry never arrived' >&2; exit 3; }; sleep 0.01; done; }\n";
    std::vector<std::string> args = {"/bin/sh", "-c", await + script, "sh", program()};
    args.insert(args.end(), more.begin(), more.end());
    auto r = core::exec::run(tests_file("support/with-journal"), args, limit);
    if (!r) {
      ADD_FAILURE() << r.error().message;
      return {};
    }
    if (r->code == 77) {
      if (std::getenv("CI")) ADD_FAILURE() << r->err;
      skipped = true;
      return {};
    }
    EXPECT_EQ(r->code, 0) << r->err << r->out;
    return harness_pieces(r->out);
  }

  TempDir home;
  ScopedEnv env_home{"HOME", home.path.c_str()};
  ScopedEnv env_config{"ZORQ_CONFIG_DIR", (home.path / "config").c_str()};
  ScopedEnv env_data{"ZORQ_DATA_DIR", (home.path / "data").c_str()};
  bool skipped = false;
};

}  // namespace zorq_test

/*
 * Runs the program with chosen arguments and environment and compares its exit status, standard
 * output and standard error with exact expected text. Success gives status 0, a refused query
 * gives 1 with one JSON line on standard error, and an unknown first argument gives 2 with plain
 * text and the usage. Data and config folders are pointed at paths inside a temporary folder that
 * do not exist yet, so a folder found afterwards was made by the run. The capabilities test takes
 * its expected values from the machine it runs on, so its checks differ between systems.
 */
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/caps.hpp"
#include "core/exec.hpp"
#include "core/json.hpp"
#include "core/util/descriptors.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using core::json;
using zorq_test::run_program;

TEST(CommandLine, HelpAndVersionTouchNothing) {
  zorq_test::TempDir t;
  std::vector<std::string> env = {"ZORQ_DATA_DIR=" + (t.path / "data").string(),
                                  "ZORQ_CONFIG_DIR=" + (t.path / "cfg").string()};
  // The first argument alone decides: --version followed by --help prints the version, and words
  // after --help are ignored.
  struct Case {
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {{"--version"}, "zerlap-orvan " ZORQ_VERSION "\n"},
      {{"--version", "--help"}, "zerlap-orvan " ZORQ_VERSION "\n"},
      {{"--help"}, "zerlap-orvan [--agent | --query <name> [json] | --version]\n"},
      {{"--help", "more", "words"}, "zerlap-orvan [--agent | --query <name> [json] | --version]\n"},
  };
  for (auto& c : cases) {
    auto r = run_program(c.args, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_FALSE(fs::exists(t.path / "data"));
  EXPECT_FALSE(fs::exists(t.path / "cfg"));
}

// The window takes no argument: anything it does not know is refused by name
// before a window, a log or the data folder is touched.
TEST(CommandLine, AnUnknownFirstArgumentIsRefusedByNameWithTheUsage) {
  zorq_test::TempDir t;
  // The empty display variables keep the run away from the desktop session of whoever starts the
  // tests.
  std::vector<std::string> env = {"ZORQ_DATA_DIR=" + (t.path / "data").string(),
                                  "ZORQ_CONFIG_DIR=" + (t.path / "cfg").string(), "DISPLAY=", "WAYLAND_DISPLAY="};
  const std::string usage = "usage: zerlap-orvan [--agent | --query <name> [json] | --version]\n";
  // A leading dash makes the word an unknown option; everything else, the empty string included,
  // is an unexpected argument. Only the first word is named, so the valid --agent after --HELP
  // does not help. --queries shows that a longer word is not taken for a known option.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--bogus"}, "zerlap-orvan: unknown option '--bogus'\n" + usage},
      {{"-h"}, "zerlap-orvan: unknown option '-h'\n" + usage},
      // Matched exactly, case included.
      {{"--HELP", "--agent"}, "zerlap-orvan: unknown option '--HELP'\n" + usage},
      {{"--queries"}, "zerlap-orvan: unknown option '--queries'\n" + usage},
      {{"help"}, "zerlap-orvan: unexpected argument 'help'\n" + usage},
      {{""}, "zerlap-orvan: unexpected argument ''\n" + usage},
  };
  for (auto& c : cases) {
    auto r = run_program(c.args, env);
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(fs::exists(t.path / "data"));
  EXPECT_FALSE(fs::exists(t.path / "cfg"));
}

TEST(CommandLine, QueryErrorsGoToStderrOnly) {
  // The query name is checked before its arguments: 'nope' with broken JSON reports the name, not
  // the syntax error. A missing name is reported as an empty one. The x delimiter on some raw
  // strings is needed because their text contains a closing parenthesis followed by a quote, which
  // would end a plain raw string early.
  struct Case {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"--query", "Storage.largest"},
       "{\"code\":\"invalid_input\",\"message\":\"Unknown query 'Storage.largest'\"}\n"},
      {{"--query"}, "{\"code\":\"invalid_input\",\"message\":\"Unknown query ''\"}\n"},
      {{"--query", "nope", "{not json", "extra"},
       "{\"code\":\"invalid_input\",\"message\":\"Unknown query 'nope'\"}\n"},
      // Arguments that are not an object must not run the query with its
      // defaults (a typo would answer for the default folder).
      {{"--query", "app.history", "{bad"},
       "{\"code\":\"invalid_input\",\"message\":\"arguments are not valid JSON: syntax error at line 1, column 2 "
       "(byte 1)\"}\n"},
      {{"--query", "app.history", "[1]"},
       "{\"code\":\"invalid_input\",\"message\":\"arguments must be a JSON object (got array)\"}\n"},
      {{"--query", "files.list", "\"/etc\""},
       "{\"code\":\"invalid_input\",\"message\":\"arguments must be a JSON object (got string)\"}\n"},
      // A number of the wrong kind is refused by name, never read as the default.
      {{"--query", "processes.details", R"({"pid":"1"})"},
       R"x({"code":"invalid_input","message":"argument 'pid' must be a whole number, 0 or more (got string \"1\")"})x"
       "\n"},
      {{"--query", "processes.details", R"({"pid":1.5})"},
       R"x({"code":"invalid_input","message":"argument 'pid' must be a whole number, 0 or more (got floating point `1.5`)"})x"
       "\n"},
  };
  for (auto& c : cases) {
    auto r = run_program(c.args);
    EXPECT_EQ(r.status, 1);
    // Nothing may reach standard output on failure, so a caller that parses it never mistakes an
    // error for an answer.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(CommandLine, CapabilitiesQuery) {
  zorq_test::TempDir t;
  // The blank third argument counts as no arguments, unlike "{bad" above, which is refused.
  auto r = run_program({"--query", "app.capabilities", " "},
                       {"TZ=Asia/Kolkata", "ZORQ_DATA_DIR=" + (t.path / "d").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.out.back(), '\n');
  auto v = core::json_io::parse(r.out).value();
  // Printed exactly as the pretty writer writes it, keys ascending.
  EXPECT_EQ(core::json_io::dump_pretty(v) + "\n", r.out);
  std::string at = v["collected_at"];
  // The last six characters are the UTC offset. A half-hour zone without daylight saving gives the
  // same +05:30 all year and would expose a time written in UTC.
  EXPECT_EQ(at.substr(at.size() - 6), "+05:30");
  EXPECT_EQ(v["_availability"], json({{"status", "available"}}));

  auto release = core::util::read_file("/etc/os-release").value_or("");
  EXPECT_EQ(v["data"]["os"]["id"], core::caps::os_release_value(release, "ID"));
  // Checked only when the tests run on such a system; elsewhere the supported flag is not
  // compared.
  if (core::caps::os_release_value(release, "ID") == "debian") {
    EXPECT_EQ(v["data"]["os"]["supported"], false);
  }

  // A fixed list, so the expected result does not depend on the PATH of the shell that starts the
  // tests.
  const char* dirs[] = {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin",
                        "/sbin",           "/bin",           "/snap/bin"};
  for (const auto& row : v["data"]["capabilities"]) {
    std::string reason = row["reason"];
    // These four rows are not compared with the program folders.
    if (row["id"] == "docker" || row["id"] == "kvm" || row["id"] == "battery" || row["id"] == "uefi")
      continue;
    // The reason text starts with the program's name, so "foo found, but ..." gives "foo". Without
    // a space, find returns npos and the whole text is taken. Rewording a reason so that it starts
    // differently would break this check.
    std::string program = reason.substr(0, reason.find(' '));
    bool in_dirs = false;
    // Links are followed, so a program reached through a symbolic link counts, while a folder of
    // the same name does not.
    for (auto d : dirs) in_dirs |= fs::is_regular_file(fs::path(d) / program);
    // An installed program whose service does not answer is no capability.
    if (in_dirs && reason.find(" found, but ") != std::string::npos)
      EXPECT_EQ(row["status"], "unsupported") << program;
    else
      EXPECT_EQ(row["status"] == "available", in_dirs) << program;
  }
  // Only the logs folder is checked here: answering a query must not start a log.
  EXPECT_FALSE(fs::exists(t.path / "d" / "logs"));
}

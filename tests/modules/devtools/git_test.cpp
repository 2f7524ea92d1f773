// The global Git configuration: the listing's parsing and masking as a
// table, then fake and real git over a temporary home folder.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "modules/devtools/git.hpp"
#include "modules/fake_tools.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;
namespace fs = std::filesystem;

// A home of its own where neither HOME's nor XDG's git configuration is the
// real one.
struct DevGitHome {
  zorq_test::TempDir home;
  zorq_test::ScopedEnv h{"HOME", home.path.c_str()};
  zorq_test::ScopedEnv x{"XDG_CONFIG_HOME", (home.path / ".config").c_str()};
  zorq_test::ScopedEnv g{"GIT_CONFIG_GLOBAL", nullptr};
  zorq_test::ScopedEnv n{"NVM_BIN", nullptr};
};
}  // namespace

TEST(DevtoolsGit, ShownValuesAreMaskedOrRedacted) {
  const std::string four = "••••";
  struct Case {
    std::string key, value, shown;
  } cases[] = {
      {"github.token", "abc", four},
      {"sendemail.smtppassword", "x", four},
      {"hub.passwordless", "yes", four},  // "password" anywhere in the key
      {"credential.https://example.com.username", "ann", "ann"},
      {"credential.helper", "store", "store"},
      {"credential.helper", "cache --timeout=3600", "cache --timeout=3600"},
      {"credential.helper", "/usr/bin/helper https://x", four},  // a colon in a credential value
      {"url.https://ann:pw@example.com/.insteadof", "gh:", "gh:"},
      {"user.name", "Ann Example", "Ann Example"},
      {"Github.Token", "abc", "abc"},  // case-sensitive: Git lists keys in lower case
  };
  for (const auto& c : cases) EXPECT_EQ(devtools::shown_git_value(c.key, c.value), c.shown) << c.key;

  // A proxy URL with a user and password keeps its shape, without them.
  const std::string proxy = devtools::shown_git_value("http.proxy", "http://ann:hunter2@proxy:3128");
  EXPECT_EQ(proxy.find("hunter2"), std::string::npos) << proxy;
  EXPECT_NE(proxy.find("proxy:3128"), std::string::npos) << proxy;
}

TEST(DevtoolsGit, ListingRowsLookupAndIssues) {
  const std::string listing =
      "user.name=Ann\n"
      "user.email=ann@example.com\n"
      "core.flag\n"  // a key without a value: no "="
      "alias.eq=!f() { a=b; }; f\n"
      "user.name=Second\n"
      "user.namex=not-a-name\n"
      "credential.helper=store --file /tmp/x\n"
      "url.https://ann:hunter2@example.com/.insteadof=gh:\n";
  EXPECT_EQ(devtools::git_config_rows(listing),
            (json{{{"key", "user.name"}, {"value", "Ann"}},
                  {{"key", "user.email"}, {"value", "ann@example.com"}},
                  {{"key", "alias.eq"}, {"value", "!f() { a=b; }; f"}},
                  {{"key", "user.name"}, {"value", "Second"}},
                  {{"key", "user.namex"}, {"value", "not-a-name"}},
                  {{"key", "credential.helper"}, {"value", "store --file /tmp/x"}},
                  {{"key", "url.https://[REDACTED]@example.com/.insteadof"}, {"value", "gh:"}}}));
  EXPECT_EQ(devtools::git_value(listing, "user.name"), "Ann");  // the first line wins
  EXPECT_EQ(devtools::git_value(listing, "core.flag"), std::nullopt);
  EXPECT_EQ(devtools::git_value(listing, "init.defaultbranch"), std::nullopt);

  struct Case {
    std::string listing;
    json issues;
  } cases[] = {
      {"", {"user.name not set", "user.email not set"}},
      {listing, json::array()},  // "store --file ..." is not plain store
      {"user.email=a@b\ncredential.helper=store\n",
       {"user.name not set", "credential.helper=store keeps passwords/tokens in plain text (~/.git-credentials)"}},
      {"user.name=\nuser.email=\n", json::array()},  // set, though empty
  };
  for (const auto& c : cases)
    EXPECT_EQ(devtools::git_data(c.listing, std::nullopt, false)["issues"], c.issues) << c.listing;

  auto data = devtools::git_data("commit.gpgsign=true\ninit.defaultbranch=main\n", "git version 2.43.0", true);
  EXPECT_EQ(data["signing"], "true");
  EXPECT_EQ(data["default_branch"], "main");
  EXPECT_EQ(data["user_name"], nullptr);
  EXPECT_EQ(data["credential_helper"], nullptr);
  EXPECT_EQ(data["version"], "git version 2.43.0");
  EXPECT_EQ(data["plaintext_credentials_file"], true);
}

TEST(DevtoolsGit, FakeGitAndMissingGit) {
  DevGitHome w;
  {
    zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
    EXPECT_EQ(devtools::git(none.host()).value["_availability"]["status"], "missing_dependency");
    EXPECT_EQ(devtools::git(none.host()).value["data"], nullptr);
  }
  zorq_test::FakeTools sys{zorq_test::FakeTools::Reach::Host};
  // A helper that embeds a token: neither its row nor the single value shows it.
  zorq_test::write_file(sys.dir.path / "listing",
                        "user.name=Ann\nuser.email=ann@example.com\n"
                        "credential.helper=!f() { echo password=ghp_0123456789abcdefghijklmnopqrstuvwxyz; }; f\n");
  sys.add("git", "case \"$1\" in\n  config) cat '" + (sys.dir.path / "listing").string() +
                     "';;\n  --version) echo '  git version 2.43.0  ';;\nesac\n");
  zorq_test::write_file(w.home.path / ".git-credentials", "");
  auto reply = devtools::git(sys.host()).value;
  EXPECT_EQ(reply["_availability"]["status"], "available");
  EXPECT_EQ(reply["data"]["version"], "git version 2.43.0");
  EXPECT_EQ(reply["data"]["user_name"], "Ann");
  EXPECT_EQ(reply["data"]["plaintext_credentials_file"], true);
  EXPECT_EQ(reply["data"]["issues"], json::array());
  EXPECT_EQ(reply.dump().find("ghp_"), std::string::npos) << reply.dump();
  EXPECT_NE(sys.calls().find("git config --global --list"), std::string::npos);

  // A listing from a run that failed is not the configuration.
  sys.add("git", "case \"$1\" in\n  config) cat '" + (sys.dir.path / "listing").string() +
                     "'; exit 128;;\n  --version) echo 'git version 2.43.0';;\nesac\n");
  EXPECT_EQ(devtools::git(sys.host()).value["data"]["user_name"], nullptr);

  // A git found in a per-user folder is run from there.
  zorq_test::write_file(w.home.path / ".cargo/bin/git", "#!/bin/sh\necho 'git version 9.9'\n");
  fs::permissions(w.home.path / ".cargo/bin/git", fs::perms::owner_all);
  EXPECT_EQ(devtools::git(sys.host()).value["data"]["version"], "git version 9.9");
}

TEST(DevtoolsGit, RealGitWithATemporaryHome) {
  if (!core::exec::find_program("git")) GTEST_SKIP() << "git is not installed";
  DevGitHome w;
  auto bare = devtools::git(core::host()).value["data"];
  EXPECT_EQ(bare["config"], json::array());
  EXPECT_EQ(bare["issues"], (json{"user.name not set", "user.email not set"}));
  EXPECT_EQ(bare["plaintext_credentials_file"], false);
  EXPECT_TRUE(bare["version"].get<std::string>().starts_with("git version ")) << bare["version"];

  zorq_test::write_file(w.home.path / ".gitconfig",
                        "[user]\n\tname = First\n\tname = Second\n[credential]\n\thelper = store\n"
                        "[github]\n\ttoken = abc123\n");
  auto data = devtools::git(core::host()).value["data"];
  EXPECT_EQ(data["user_name"], "First");
  EXPECT_EQ(data["credential_helper"], "store");
  EXPECT_EQ(data["issues"],
            (json{"user.email not set",
                  "credential.helper=store keeps passwords/tokens in plain text (~/.git-credentials)"}));
  EXPECT_EQ(data["config"], (json{{{"key", "user.name"}, {"value", "First"}},
                                  {{"key", "user.name"}, {"value", "Second"}},
                                  {{"key", "credential.helper"}, {"value", "store"}},
                                  {{"key", "github.token"}, {"value", "••••"}}}));
}

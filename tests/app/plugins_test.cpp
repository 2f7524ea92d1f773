// Plugins through their queries, on private data folders: manifest checks,
// the checked copy, the digests taken at install, and confined runs.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/plugins.hpp"
#include "app/query_table.hpp"
#include "core/history.hpp"
#include "core/json.hpp"
#include "modules/mod.hpp"
#include "app_folders.hpp"
#include "support/fixtures.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using core::json;

namespace {

// Compared whole with the error text, so rewording the application's message fails the tests that
// use it. It is expected both for altered files and for a digest record that has gone.
constexpr std::string_view kPlugChanged = "Plugin changed since it was installed; reinstall it";
constexpr std::string_view kPlugSpecial = "Plugin folder must not contain links or special files";

// Each test gets a source area under dir/src and reaches the application through its queries.
// Tests build a folder with source(), pass it to install() and then address the plugin by its id.
// The home member is initialised when the fixture is built, before SetUp runs, so the HOME a test
// sees is the one SetUp writes.
struct PluginsTest : zorq_test::AppFolders {
  zorq_test::ScopedEnv home{"HOME", "/nonexistent"};
  void SetUp() override {
    AppFolders::SetUp();
    // The last argument 1 makes setenv replace the value already present; with 0 HOME would stay
    // as it was.
    setenv("HOME", (dir.path / "home").c_str(), 1);
  }

  // A plugin source folder with `manifest` and an executable `provider` body.
  fs::path source(const std::string& name, const json& manifest, const std::string& provider_rel,
                  const std::string& body) {
    // The name only picks the folder under src and need not match the manifest's id: the lifecycle
    // test installs "demo.p" from "any-name". Two calls with one name would write into the same
    // folder.
    fs::path p = dir.path / "src" / name;
    fs::create_directories(p);
    zorq_test::write_file(p / "plugin.json", manifest.dump());
    // An empty provider_rel leaves the provider out, so that a test can put a link in its place.
    if (!provider_rel.empty()) {
      fs::create_directories((p / provider_rel).parent_path());
      // The interpreter line is added here, so body holds plain shell commands; an empty body
      // gives a script that exits 0 and prints nothing.
      zorq_test::write_file(p / provider_rel, "#!/bin/sh\n" + body);
      ::chmod((p / provider_rel).c_str(), 0755);
    }
    return p;
  }
  // The second argument holds a space on purpose: a provider that receives "y z" as one word shows
  // that the arguments were not joined and split again by a shell.
  static json manifest(const std::string& id, const std::string& provider = "bin/run") {
    return json{{"id", id}, {"name", "N"}, {"version", "1"}, {"provider", provider}, {"args", {"x", "y z"}}};
  }
  core::AppResult<json> install(const fs::path& p) { return app::query("app.plugin_install", json{{"path", p}}); }
  core::AppResult<json> run(const std::string& id) { return app::query("app.plugin_run", json{{"id", id}}); }
  // Success becomes "(ok)", so a comparison with an expected error fails with readable text
  // instead of asking a successful result for its error.
  static std::string message(const core::AppResult<json>& r) { return r ? std::string("(ok)") : r.error().message; }
  fs::path store() const { return data() / "plugins"; }
};

}  // namespace

// Calls load_manifest directly on folders holding nothing but plugin.json, so an accepted case
// shows that the manifest alone is judged: the provider it names does not exist there.
TEST_F(PluginsTest, ManifestChecks) {
  struct Case {
    json manifest;
    // Matched as a prefix, because the "plugin.json: " errors go on with a text of their own.
    std::string error;  // empty: accepted
  };
  // These two sit on either side of the upper limit: 64 characters pass and 65 are refused. "abc"
  // and "ab" do the same for the lower limit of 3.
  const std::string id64(64, 'a'), id65(65, 'a');
  const std::string bad_id = "Plugin id must be lowercase letters, digits, '.' or '-'";
  const std::string bad_provider = "provider must be a relative path inside the plugin directory";
  // The rule looks at the text and not only at whole path parts: "bin/a..b" leads nowhere outside,
  // yet it is refused for containing two dots in a row.
  const std::vector<Case> cases = {
      {manifest("abc"), ""},
      {manifest(id64), ""},
      {manifest("0a.b-c"), ""},
      {manifest("ab"), bad_id},
      {manifest(id65), bad_id},
      {manifest("Abc"), bad_id},
      {manifest("abC"), bad_id},
      {manifest(".abc"), bad_id},
      {manifest("-abc"), bad_id},
      {manifest("a/bc"), bad_id},
      {manifest("abc", "../x"), bad_provider},
      {manifest("abc", "bin/../../x"), bad_provider},
      {manifest("abc", "bin/a..b"), bad_provider},
      {manifest("abc", "/bin/sh"), bad_provider},
      {manifest("abc", "sub/dir/run"), ""},
      {json{{"id", "abc"}, {"name", "N"}, {"version", "1"}}, "plugin.json: "},
      {json{{"id", "abc"}, {"name", "N"}, {"version", "1"}, {"provider", "r"}, {"args", "x"}}, "plugin.json: "},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    fs::path f = dir.path / "m" / std::to_string(i);
    fs::create_directories(f);
    zorq_test::write_file(f / "plugin.json", cases[i].manifest.dump());
    auto m = app::load_manifest(f);
    if (cases[i].error.empty()) {
      EXPECT_TRUE(m) << cases[i].manifest.dump() << ": " << m.error().message;
    } else {
      // A fatal check, since the lines after it read the error, which exists only on failure.
      ASSERT_FALSE(m) << cases[i].manifest.dump();
      EXPECT_EQ(m.error().code, core::ErrorCode::InvalidInput);
      EXPECT_TRUE(m.error().message.starts_with(cases[i].error)) << m.error().message;
    }
  }
  // Text after the value, and a missing file.
  fs::path f = dir.path / "m" / "trailing";
  fs::create_directories(f);
  // The object before the extra {} is valid by itself, so this passes only if the whole file must
  // be a single JSON value.
  zorq_test::write_file(f / "plugin.json", manifest("abc").dump() + " {}");
  EXPECT_TRUE(app::load_manifest(f).error().message.starts_with("plugin.json: "));
  EXPECT_EQ(app::load_manifest(dir.path / "m" / "none").error().code, core::ErrorCode::NotFound);
  // The argument of remove and run goes through the same rule.
  for (const std::string& id : std::vector<std::string>{"ab", "../x", "ABC", ".abc", std::string(65, 'a')}) {
    // The message is the bare argument name and not "Not installed", so the id is refused for its
    // form. That matters for "../x", which as a folder name would lead out of the store.
    EXPECT_EQ(message(run(id)), "id") << id;
    EXPECT_EQ(message(app::query("app.plugin_remove", json{{"id", id}})), "id") << id;
  }
}

// Follows one plugin through its life. The provider reports what it was given: its two arguments,
// the NoNewPrivs flag of its own shell, and the names, without values, of the variables it was
// started with.
TEST_F(PluginsTest, InstallRunListRemove) {
  // Exits 1 after printing JSON: the status is not looked at.
  auto src = source("any-name", manifest("demo.p"), "bin/run",
                    "printf '{\"a\":\"%s|%s\",\"s\":\"password=hunter2\",\"nnp\":\"%s\",\"env\":\"%s\",\"n\":[1]}' "
                    "\"$1\" \"$2\" \"$(awk '/^NoNewPrivs/{print $2}' /proc/$$/status)\" "
                    "\"$(tr '\\0' '\\n' </proc/$$/environ | cut -d= -f1 | sort | paste -sd, -)\"\nexit 1\n");
  auto inst = install(src);
  ASSERT_TRUE(inst) << inst.error().message;
  EXPECT_EQ(inst.value()["data"]["installed"]["id"], "demo.p");
  // The manifest has no module key, and the reply gives null for it.
  EXPECT_EQ(inst.value()["data"]["installed"]["module"], nullptr);
  EXPECT_TRUE(fs::is_regular_file(store() / "demo.p" / "bin/run"));
  struct stat st{};
  ASSERT_EQ(::stat(app::plugin_digests_path().c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto audit = core::history::audit_log().read_recent(1);
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]["event"], "plugin_installed");

  auto r = run("demo.p");
  ASSERT_TRUE(r) << r.error().message;
  // The arguments arrive as "x" and "y z", the password is masked in the output, no_new_privs is
  // set, and four variables make up the whole environment. A variable added to the confined run
  // must be added to this list too.
  EXPECT_EQ(r.value()["data"]["output"],
            (json{{"a", "x|y z"}, {"s", "password=[REDACTED]"}, {"nnp", "1"}, {"env", "HOME,LANG,LC_ALL,PATH"},
                  {"n", {1}}}));
  EXPECT_EQ(r.value()["data"]["plugin"]["provider"], "bin/run");

  // The clash is found by the manifest's id, which also names the folder in the store.
  EXPECT_EQ(message(install(src)), "A plugin with this id is already installed; remove it first");

  // A stray file and a folder without plugin.json are listed as invalid
  // and do not hide the installed plugin.
  zorq_test::write_file(store() / "stray", "x");
  fs::create_directories(store() / "empty");
  auto l = app::query("app.plugins", nullptr);
  ASSERT_TRUE(l);
  // A reference into l, which has to stay alive while the entries are read.
  const json& items = l.value()["data"]["plugins"];
  // Three entries: demo.p, the stray file and the empty folder.
  ASSERT_EQ(items.size(), 3u);
  int valid = 0;
  for (auto& it : items) {
    if (it["valid"] == true) {
      ++valid;
      EXPECT_EQ(it["manifest"]["id"], "demo.p");
    } else {
      EXPECT_FALSE(it["error"].get<std::string>().empty());
    }
  }
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(l.value()["data"]["dir"], store().string());
  // The digest record sits beside the store, not in it.
  EXPECT_EQ(app::plugin_digests_path().parent_path(), store().parent_path());

  auto rm = app::query("app.plugin_remove", json{{"id", "demo.p"}});
  ASSERT_TRUE(rm);
  EXPECT_FALSE(fs::exists(store() / "demo.p"));
  // A second removal is an error and not a silent success.
  EXPECT_EQ(message(app::query("app.plugin_remove", json{{"id", "demo.p"}})), "Not installed");
  EXPECT_FALSE(run("demo.p"));
  // Reinstalling after a removal works and runs again.
  ASSERT_TRUE(install(src));
  // The digests of the first install must not stand in the way of the second one.
  EXPECT_TRUE(run("demo.p"));
}

// Listed by name whatever order the folders were made in: tmpfs gives the
// newest first, ext4 the order of its hashes.
TEST_F(PluginsTest, ListedByName) {
  // The order is neither rising nor falling, so a listing in order of creation, or in its reverse,
  // cannot match by chance. The empty bodies do no harm because the providers are not run.
  for (const char* id : {"ccc", "aaa", "eee", "bbb", "ddd"})
    ASSERT_TRUE(install(source(id, manifest(id), "bin/run", "")));
  auto r = app::query("app.plugins", json::object());
  ASSERT_TRUE(r) << message(r);
  std::vector<std::string> ids;
  for (const auto& p : (*r)["data"]["plugins"]) ids.push_back(p["manifest"]["id"].get<std::string>());
  EXPECT_EQ(ids, (std::vector<std::string>{"aaa", "bbb", "ccc", "ddd", "eee"}));
}

// Each of the first three sources has one forbidden entry in a different role: the provider
// itself, a folder link the provider does not use, and a named pipe.
TEST_F(PluginsTest, CopiesWithLinksOrSpecialFilesAreRefusedAndRemoved) {
  auto link_provider = source("l", manifest("link.p", "run"), "", "");
  fs::create_symlink("/bin/sh", link_provider / "run");
  auto link_elsewhere = source("e", manifest("elsewhere.p"), "bin/run", "echo '{}'\n");
  fs::create_directory_symlink("/etc", link_elsewhere / "etc");
  auto fifo = source("f", manifest("fifo.p"), "bin/run", "echo '{}'\n");
  // Opening a pipe for reading normally waits for a writer, so a copy that treated it as a regular
  // file could hang here.
  ASSERT_EQ(::mkfifo((fifo / "pipe").c_str(), 0600), 0);
  for (const auto& p : {link_provider, link_elsewhere, fifo}) {
    EXPECT_EQ(message(install(p)), kPlugSpecial) << p;
  }
  auto missing = source("m", manifest("missing.p", "bin/none"), "bin/run", "echo '{}'\n");
  EXPECT_EQ(message(install(missing)), "Provider not found");
  // "bin" exists but is a directory, and it gets the same answer as a provider that is missing.
  auto folder = source("d", manifest("folder.p", "bin"), "bin/run", "echo '{}'\n");
  EXPECT_EQ(message(install(folder)), "Provider not found");
  std::error_code ec;
  // With an error code is_empty returns false on failure instead of throwing, so this also fails
  // if the store folder does not exist.
  EXPECT_TRUE(fs::is_empty(store(), ec)) << "a refused install left a folder in the store";
  // An absolute path that does not exist gives the system's own message, while a relative one is
  // refused for its form.
  EXPECT_EQ(message(install(dir.path / "nowhere")), "No such file or directory");
  EXPECT_TRUE(message(install(fs::path("relative/x"))).starts_with("Invalid path: "));
}

TEST_F(PluginsTest, RunRefusals) {
  struct Case {
    std::string id;
    std::string body;
    std::string error;
  };
  // Output must be exactly one JSON value: nothing, plain text and two objects in a row are all
  // refused. The "huge" case prints 5242880 spaces, 5 MiB against a limit of 4, and must be
  // answered with the size message although blanks are no JSON either.
  const std::vector<Case> cases = {
      {"silent", "exit 0\n", "Plugin did not return JSON"},
      {"text", "echo hello\n", "Plugin did not return JSON"},
      {"two", "echo '{}'; echo '{}'\n", "Plugin did not return JSON"},
      {"huge", "head -c 5242880 /dev/zero | tr '\\0' ' '\n", "Plugin output exceeds 4 MiB"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(install(source(c.id, manifest(c.id), "bin/run", c.body))) << c.id;
    EXPECT_EQ(message(run(c.id)), c.error) << c.id;
  }
  // Past the time limit the provider is killed; a short limit stands in for 30 s.
  ASSERT_TRUE(install(source("slow", manifest("slow"), "bin/run", "exec sleep 30\n")));
  // The provider uses exec, so sleep takes the place of the shell and no child is left running
  // once that process is killed.
  auto t = app::plugin_run_within("slow", 200ms);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().code, core::ErrorCode::Timeout);
}

TEST_F(PluginsTest, ChangesAfterInstallAreRefusedUntilReinstalled) {
  auto src = source("c", manifest("chg.p"), "bin/run", "echo '{\"v\":1}'\n");
  fs::path installed = store() / "chg.p";
  // Install refuses an id that is present, so removal comes first; the run at the end proves a
  // good starting point for the next change. An ASSERT inside a lambda leaves only the lambda, so
  // a failure here is recorded but the test goes on.
  auto reinstall = [&] {
    ASSERT_TRUE(app::query("app.plugin_remove", json{{"id", "chg.p"}}));
    ASSERT_TRUE(install(src));
    ASSERT_TRUE(run("chg.p"));
  };
  ASSERT_TRUE(install(src));
  ASSERT_TRUE(run("chg.p"));

  // The provider edited in place.
  zorq_test::write_file(installed / "bin/run", "#!/bin/sh\necho '{\"v\":2}'\n");
  EXPECT_EQ(message(run("chg.p")), kPlugChanged);
  reinstall();

  // plugin.json edited: other arguments.
  auto m = manifest("chg.p");
  // Still a valid manifest with the same id, so only the comparison with the install can refuse
  // it.
  m["args"] = {"--other"};
  zorq_test::write_file(installed / "plugin.json", m.dump());
  EXPECT_EQ(message(run("chg.p")), kPlugChanged);
  reinstall();

  // The provider replaced by a link leading out of the folder.
  fs::remove(installed / "bin/run");
  fs::create_symlink("/bin/sh", installed / "bin/run");
  // A provider that resolves outside the folder is answered like a missing one, not like a changed
  // one.
  EXPECT_EQ(message(run("chg.p")), "Provider not found");
  reinstall();

  // The provider replaced by a link inside the folder to another file.
  zorq_test::write_file(installed / "other", "#!/bin/sh\necho '{}'\n");
  ::chmod((installed / "other").c_str(), 0755);
  fs::remove(installed / "bin/run");
  fs::create_symlink("../other", installed / "bin/run");
  // The link's target is an executable inside the folder, so the provider is found and the change
  // check has to refuse it.
  EXPECT_EQ(message(run("chg.p")), kPlugChanged);
  reinstall();

  // A record that lost the plugin's digests (or was never written).
  fs::remove(app::plugin_digests_path());
  // The files are just as installed, yet without a record nothing vouches for them and the run is
  // refused.
  EXPECT_EQ(message(run("chg.p")), kPlugChanged);
}

// Mutated manifests: every answer is a manifest that passes the rules or an
// invalid_input/not_found error; nothing crashes or hangs.
TEST_F(PluginsTest, MutatedManifestsNeverSlipThrough) {
  const std::string base = json{{"id", "demo.p"}, {"name", "N"}, {"version", "1"}, {"provider", "bin/run"},
                                {"args", {"a"}}, {"module", nullptr}}
                               .dump();
  // Holds JSON punctuation, the dots and slashes the id and provider rules care about, a control
  // character, and the byte 0xff, which never occurs in valid UTF-8.
  const std::string alphabet = "{}[]\":,./-\\aAzZ09 \x01\xff";
  // A fixed seed gives the same 400 texts on each run, so a failure can be repeated.
  uint32_t seed = 51;
  // Unsigned 32-bit arithmetic wraps around by definition, which the generator depends on.
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  fs::path f = dir.path / "mut";
  fs::create_directories(f);
  for (int round = 0; round < 400; ++round) {
    std::string text = base;
    for (int k = 1 + next() % 3; k > 0; --k) {
      // The extra 1 lets an insertion land after the last character; erasing and replacing skip
      // that position. It also keeps the divisor above zero.
      size_t at = next() % (text.size() + 1);
      switch (next() % 3) {
        case 0: text.insert(at, 1, alphabet[next() % alphabet.size()]); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        default: if (at < text.size()) text[at] = alphabet[next() % alphabet.size()]; break;
      }
    }
    zorq_test::write_file(f / "plugin.json", text);
    auto m = app::load_manifest(f);
    // Some edits leave a valid manifest, for instance a changed letter in the name, so success is
    // allowed but must still satisfy the rules.
    if (m) {
      EXPECT_TRUE(app::valid_plugin_id(m->id)) << text;
      EXPECT_EQ(m->provider.find(".."), std::string::npos) << text;
      EXPECT_FALSE(m->provider.starts_with('/')) << text;
    } else {
      // The file is written in every round, so NotFound would be wrong here.
      EXPECT_EQ(m.error().code, core::ErrorCode::InvalidInput) << text;
    }
  }
}

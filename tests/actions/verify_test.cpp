// Verification called directly with (action, before, result) on real,
// read-only state: temporary folders and files made for the test.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "actions/verify.hpp"
#include "exec_support.hpp"
#include "modules/fake_tools.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each test gets its own temporary folder, and every path handed to a verifier is made absolute
// inside it by d(), so expected messages can be built from the same helper. The actions are never
// executed: a test lays out the state an action would or would not have left behind, then asks the
// verifier to judge it.
struct VerifyFixture : ::testing::Test {
  zorq_test::TempDir tmp;
  std::string d(const std::string& rel) const { return (tmp.path / rel).string(); }
  void file(const std::string& rel, const std::string& text = "x") {
    // Missing parent folders are made first, so a test can name "dst/a" without creating "dst"
    // itself.
    fs::create_directories(fs::path(d(rel)).parent_path());
    zorq_test::write_file(d(rel), text);
  }
  // Flattens the verdict into a JSON array of status, detail and after state, so one comparison
  // covers all three. An absent after state turns into null, which means these tests cannot tell
  // it from an after state that is itself JSON null.
  static json verdict(const actions::Action& a, const json& result = json::object(),
                      const std::optional<json>& before = std::nullopt) {
    auto v = actions::verify::verify(a, before, result);
    return {v.status, v.detail, v.after ? **v.after : json()};
  }
};

// A bulk rename has no probe of its own, so the verdict comes from the "verification" entry of the
// result. Without that entry, or when the result is not an object, the fixed sentence in `none` is
// expected. The entry may be an object or a list in the order status, detail, after. An entry
// lacking either status or detail yields "unverifiable" and "Completed", even if it claims
// "verified". The status text is passed through unchecked, as "odd" shows.
TEST_F(VerifyFixture, DefaultRuleAdoptsTheExecutorsOwnVerdict) {
  const actions::Action bulk = actions::BulkRename{{"/tmp/x"}, "a", "b"};
  const std::string none = "Command completed successfully; no independent state probe exists for this operation";
  struct Case {
    json result;
    json want;
  } cases[] = {
      {json::object(), {"unverifiable", none, {{"detail", none}}}},
      {json(5), {"unverifiable", none, {{"detail", none}}}},
      {{{"verification", {{"status", "odd"}, {"detail", "d"}, {"extra", 1}}}}, {"odd", "d", nullptr}},
      {{{"verification", {{"status", "failed"}, {"detail", "d"}, {"after", {1}}}}}, {"failed", "d", {1}}},
      {{{"verification", json::array({"verified", "two"})}}, {"verified", "two", nullptr}},
      {{{"verification", json::array({"verified", "three", nullptr})}}, {"verified", "three", nullptr}},
      {{{"verification", json::array({"verified"})}}, {"unverifiable", "Completed", nullptr}},
      {{{"verification", "text"}}, {"unverifiable", "Completed", nullptr}},
      {{{"verification", {{"status", "verified"}}}}, {"unverifiable", "Completed", nullptr}},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict(bulk, c.result), c.want) << c.result;
}

TEST_F(VerifyFixture, FileKindsProbeWhatIsThere) {
  // Only the destination side of a copy exists here: "x/a" and "x/b" are never created, so a copy
  // is judged by the base names found in "dst". For moves, "src/c" is still at its source and
  // absent from "dst", which makes it the one item reported.
  file("dst/a");
  file("dst/b");
  file("src/c");
  fs::create_directory(d("made"));
  // The setuid bit is part of the mode, so 04755 must satisfy "4755" and fail "755".
  file("m");
  ::chmod(d("m").c_str(), 04755);
  // A file whose mode really is 0 prints "Mode is 0", the same text a path that does not exist
  // gives.
  file("z");
  ::chmod(d("z").c_str(), 0);
  // The link exists while its target does not. A deletion check that followed links would call it
  // removed; the expected verdict is "Still present".
  fs::create_symlink(d("gone"), d("dangling"));
  // The target is relative and leads nowhere, so the symlink check has to compare the stored link
  // text instead of resolving it.
  fs::create_symlink("to/here", d("link"));
  // An archive of zero bytes counts as missing, although the file exists; the other one holds 2048
  // bytes, which is reported as 2.0 KB.
  file("empty.tar", "");
  file("full.tar", std::string(2048, 'a'));
  file("off.desktop", "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n");
  struct Case {
    actions::Action action;
    std::string status, detail;
  } cases[] = {
      {actions::FileCopy{{d("x/a"), d("x/b")}, d("dst"), false}, "verified", "2 items present at destination"},
      {actions::FileCopy{{d("x/a"), d("x/q"), d("x/b")}, d("dst"), false}, "failed",
       "Missing at destination: [\"" + d("x/q") + "\"]"},
      {actions::FileMove{{d("x/a"), d("src/c")}, d("dst"), false}, "failed", "Not moved: [\"" + d("src/c") + "\"]"},
      {actions::FileMove{{d("x/a")}, d("dst"), false}, "verified", "All items moved"},
      {actions::FileDelete{{d("gone")}}, "verified", "1 item removed"},
      {actions::FileDelete{{d("dangling"), d("gone")}}, "failed", "Still present: [\"" + d("dangling") + "\"]"},
      {actions::Mkdir{d("made")}, "verified", "Folder created"},
      {actions::Mkdir{d("m")}, "failed", "Folder missing"},
      {actions::Chmod{d("m"), "4755", false}, "verified", "Mode is 4755"},
      {actions::Chmod{d("m"), "755", false}, "failed", "Mode is 4755"},
      {actions::Chmod{d("z"), "0000", false}, "verified", "Mode is 0"},
      {actions::Chmod{d("nothing"), "0644", false}, "failed", "Mode is 0"},
      {actions::Symlink{"to/here", d("link")}, "verified", "Link created"},
      {actions::Symlink{"to/else", d("link")}, "failed", "Link missing"},
      {actions::ArchiveCreate{{d("m")}, d("empty.tar"), "tar"}, "failed", "Archive missing"},
      {actions::ArchiveCreate{{d("m")}, d("full.tar"), "tar"}, "verified", "Archive 2.0 KB written"},
      {actions::FileRename{d("dst/a"), "b"}, "failed", "Rename not reflected"},
      {actions::FileRename{d("gone"), "a"}, "failed", "Rename not reflected"},
      {actions::Chown{d("m"), "zq-no-such-user", std::nullopt, false}, "failed", "Owner uid is 0"},
      {actions::Fsck{"/dev/zq-none", false}, "unverifiable", "Checker exit status reported above"},
      {actions::ModuleUnload{"zq-no-module"}, "verified", "Module unloaded"},
      {actions::ModuleLoad{"zq-no-module"}, "failed", "Module not loaded"},
      {actions::AutostartToggle{d("off.desktop"), false}, "verified", "Startup entry updated"},
      {actions::AutostartToggle{d("off.desktop"), true}, "failed", "Startup entry unchanged"},
  };
  for (const auto& c : cases) {
    auto v = verdict(c.action);
    EXPECT_EQ(v[0], c.status) << v;
    EXPECT_EQ(v[1], c.detail) << v;
    // For these kinds the after state holds nothing but the detail text again.
    EXPECT_EQ(v[2], json({{"detail", c.detail}}));
  }
}

TEST_F(VerifyFixture, DesktopSettingsReadBackThroughGsettings) {
  zorq_test::FakeTools tools;
  tools.add("gsettings", "case \"$3\" in idle-delay) echo 'uint32 600';; sleep-inactive-ac-type) echo \"'nothing'\";;\n"
                         "  *) exit 1;; esac\n");
  // Wanted and read values are compared with prefix and quotes removed, so "600" and "uint32 600"
  // both match. The id "sleep-ac-type" is looked up and reported under its real key,
  // sleep-inactive-ac-type. In the last row the wanted value is empty and nothing can be read;
  // that must still fail, not pass as two equal empty texts.
  struct Case {
    actions::SetGsetting action;
    std::string status, detail;
  } cases[] = {
      {{"idle-delay", "600"}, "verified", "idle-delay = uint32 600"},
      {{"idle-delay", "uint32 600"}, "verified", "idle-delay = uint32 600"},
      {{"idle-delay", "300"}, "failed", "idle-delay = uint32 600"},
      {{"sleep-ac-type", "nothing"}, "verified", "sleep-inactive-ac-type = 'nothing'"},
      {{"sleep-ac-type", "'nothing'"}, "verified", "sleep-inactive-ac-type = 'nothing'"},
      {{"lock-delay", "5"}, "failed", "lock-delay = "},  // unreadable key
      {{"no-such-id", ""}, "failed", "no-such-id = "},
  };
  for (const auto& c : cases) {
    auto v = verdict(c.action);
    EXPECT_EQ(v[0], c.status) << v;
    EXPECT_EQ(v[1], c.detail) << v;
    EXPECT_EQ(v[2], json({{"detail", c.detail}}));
  }
}

TEST(VerifyHelpers, ModesListsModulesAndSettings) {
  struct ModeCase {
    unsigned bits;
    std::string mode;
    bool ok;
  } modes[] = {{0755, "0755", true}, {0755, "755", true},  {0, "0000", true},   {0, "0", false},
               {04755, "4755", true}, {04755, "755", false}, {0644, "00644", true}, {0644, "0640", false}};
  // Leading zeros do not matter for an ordinary mode, so "755", "0755" and "00644" are accepted,
  // but mode 0 matches "0000" and not a lone "0".
  for (const auto& m : modes) EXPECT_EQ(actions::verify::mode_matches(m.bits, m.mode), m.ok) << m.mode;
  EXPECT_EQ(actions::verify::list_notation({}), "[]");
  // Quotes, backslashes and newlines in a name are escaped, which keeps the list on one line and
  // its items distinguishable.
  EXPECT_EQ(actions::verify::list_notation({"a\"b", "c\\d\n"}), "[\"a\\\"b\", \"c\\\\d\\n\"]");
  // The kernel lists loaded modules with underscores, so a name given with dashes has to be
  // converted before it is looked up.
  EXPECT_EQ(actions::verify::normalized_module("snd-hda-intel"), "snd_hda_intel");
  EXPECT_EQ(actions::verify::normalize_gsetting("  'dark' "), "dark");
  EXPECT_EQ(actions::verify::normalize_gsetting("uint32 300"), "300");
}

}  // namespace

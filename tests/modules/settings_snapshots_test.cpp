// Configuration snapshots over a fixture root and a temporary snapshot
// folder with an injected clock: what is captured, masked and left out, the
// retention of 30 entries, the listing, and the comparison with its id check.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/query_table.hpp"
#include "core/json.hpp"
#include "modules/fake_tools.hpp"
#include "modules/mod.hpp"
#include "modules/settings/snapshots.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::time_t kSnapT0 = 1704110400;  // 2024-01-01 12:00:00 UTC

// Local time is UTC while `utc` lives, so ids read plainly.
struct SnapFixture {
  zorq_test::ScopedTimeZone utc{"UTC"};
  zorq_test::TempDir root, store, data;
  zorq_test::ScopedEnv data_env{"ZORQ_DATA_DIR", data.path.c_str()};
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  std::time_t now = kSnapT0;
  settings::SnapshotPlace place;

  SnapFixture() {
    place.host = tools.host(root.path);
    place.folder = store.path / "config-snapshots";
    place.host.wall_ms = [this] { return static_cast<int64_t>(now) * 1000; };
  }
  fs::path etc(const std::string& rel) const { return root.path / "etc" / rel; }
  json stored(const std::string& id) const {
    return json::parse(zorq_test::read_file(place.folder / (id + ".json")));
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(place.folder, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

json snap_data(const core::AppResult<core::Envelope>& r) {
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  return r.ok() ? r->value.at("data") : json();
}

}  // namespace

TEST(SettingsSnapshots, CapturesRegularUtf8FilesUnderTheCapWithSecretsMasked) {
  SnapFixture f;
  f.tools.prints("dconf", "[org/app]\npassword='hunter2'\n");
  f.tools.prints("apt-mark", "vim\nzsh\n");
  zorq_test::write_file(f.etc("fstab"), std::string(199'999, 'a'));
  zorq_test::write_file(f.etc("hosts"), std::string(200'000, 'b'));
  zorq_test::write_file(f.etc("hostname"), "box\npassword=hunter2\n");
  zorq_test::write_file(f.etc("ssh/sshd_config"),
                        "Port 22\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n"
                        "-----END OPENSSH PRIVATE KEY-----\n");
  zorq_test::write_file(f.etc("environment"), "LANG=caf\xe9\n");  // not UTF-8
  ASSERT_EQ(::mkfifo(f.etc("timezone").c_str(), 0644), 0);         // would block a reader
  zorq_test::write_file(f.root.path / "usr/share/locale.real", "LANG=C.UTF-8\n");
  fs::create_directories(f.etc("default"));
  fs::create_symlink(f.root.path / "usr/share/locale.real", f.etc("default/locale"));
  fs::create_symlink("/dev/zero", f.etc("sysctl.conf"));  // a device is never read
  fs::create_directories(f.etc("default/grub"));            // a folder where a file was expected
  zorq_test::write_file(f.etc("systemd/system/app.service"), "[Service]\nExecStart=/bin/true\n");
  zorq_test::write_file(f.etc("systemd/system/multi-user.target.wants/inner.service"), "never\n");
  fs::create_symlink(f.etc("systemd/system/app.service"), f.etc("systemd/system/linked.service"));
  fs::create_symlink("/dev/null", f.etc("systemd/system/masked.service"));
  fs::create_directories(f.etc("sysctl.d"));
  ASSERT_EQ(::mkfifo(f.etc("sysctl.d/99-pipe.conf").c_str(), 0644), 0);
  zorq_test::write_file(f.etc("sysctl.d/10-net.conf"), "net.ipv4.ip_forward=1\n");
  zorq_test::write_file(f.etc("modprobe.d/big.conf"), std::string(300'000, 'c'));

  auto data = snap_data(settings::config_snapshot_at(f.place));
  EXPECT_EQ(data["id"], "20240101-120000");
  EXPECT_EQ(data["files"], 7u);

  json snap = f.stored("20240101-120000");
  EXPECT_EQ(snap["id"], "20240101-120000");
  EXPECT_EQ(snap["ts"], "2024-01-01T12:00:00+00:00");
  EXPECT_EQ(snap["packages_manual"], "vim\nzsh\n");
  ASSERT_TRUE(snap["dconf"].is_string());
  EXPECT_EQ(snap["dconf"].get<std::string>().find("hunter2"), std::string::npos);

  std::set<std::string> keys;
  for (auto it = snap["files"].begin(); it != snap["files"].end(); ++it) keys.insert(it.key());
  const std::set<std::string> want = {"/etc/default/locale",        "/etc/fstab",
                                      "/etc/hostname",              "/etc/ssh/sshd_config",
                                      "/etc/sysctl.d/10-net.conf",  "/etc/systemd/system/app.service",
                                      "/etc/systemd/system/linked.service"};
  EXPECT_EQ(keys, want);
  EXPECT_EQ(snap["files"]["/etc/fstab"].get<std::string>().size(), 199'999u);
  EXPECT_EQ(snap["files"]["/etc/default/locale"], "LANG=C.UTF-8\n");
  const std::string host = snap["files"]["/etc/hostname"];
  EXPECT_EQ(host.find("hunter2"), std::string::npos);
  EXPECT_EQ(host.rfind("box\n", 0), 0u);
  const std::string sshd = snap["files"]["/etc/ssh/sshd_config"];
  EXPECT_EQ(sshd.find("b3BlbnNzaC1rZXktdjEAAAAA"), std::string::npos);
  EXPECT_EQ(sshd.rfind("Port 22\n", 0), 0u);

  // The saving leaves nothing else in the folder: no lock or temporary file.
  EXPECT_EQ(f.entries(), std::vector<std::string>{"20240101-120000.json"});
}

TEST(SettingsSnapshots, MissingToolsGiveNullAndTheReplyStaysAvailable) {
  SnapFixture f;  // an empty tool folder: neither dconf nor apt-mark
  f.tools.prints("apt-mark", "vim\nzsh\n", 1);  // a failed listing is no package list
  f.tools.prints("dconf", "[org/app]\n", 1);
  auto r = settings::config_snapshot_at(f.place);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->value["_availability"]["status"], "available");
  EXPECT_EQ(r->value["data"]["files"], 0u);
  json snap = f.stored("20240101-120000");
  EXPECT_TRUE(snap["dconf"].is_null());
  EXPECT_TRUE(snap["packages_manual"].is_null());
  EXPECT_EQ(snap["files"], json::object());

  // A snapshot that cannot be saved is the query's error.
  settings::SnapshotPlace blocked = f.place;
  blocked.folder = f.root.path / "a-file";
  zorq_test::write_file(blocked.folder, "");
  auto failed = settings::config_snapshot_at(blocked);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().message.find("Could not save"), std::string::npos) << failed.error().message;
}

TEST(SettingsSnapshots, KeepsThirtyEntriesAndListsNewestFirst) {
  SnapFixture f;
  fs::create_directories(f.place.folder);
  zorq_test::write_file(f.place.folder / "notes.txt", "mine\n");
  zorq_test::write_file(f.place.folder / "twice.json.json", "{}");
  std::vector<std::string> ids;
  for (int i = 0; i < 31; ++i) {
    f.now = kSnapT0 + i;
    auto data = snap_data(settings::config_snapshot_at(f.place));
    ids.push_back(data["id"]);
  }
  EXPECT_EQ(ids.front(), "20240101-120000");
  EXPECT_EQ(ids.back(), "20240101-120030");

  // 31 snapshots and two stray files: the three oldest snapshots went.
  auto entries = f.entries();
  ASSERT_EQ(entries.size(), 30u);
  EXPECT_EQ(entries.front(), "20240101-120003.json");
  EXPECT_EQ(entries[27], "20240101-120030.json");
  EXPECT_EQ(entries[28], "notes.txt");

  auto listed = settings::config_snapshots_at(f.place).value["data"];
  ASSERT_EQ(listed.size(), 30u);
  EXPECT_EQ(listed[0], "twice");
  EXPECT_EQ(listed[1], "notes.txt");
  EXPECT_EQ(listed[2], "20240101-120030");
  EXPECT_EQ(listed[29], "20240101-120003");

  // The same second again replaces its file.
  snap_data(settings::config_snapshot_at(f.place));
  EXPECT_EQ(f.entries().size(), 30u);

  settings::SnapshotPlace nowhere = f.place;
  nowhere.folder = f.root.path / "file-not-folder";
  zorq_test::write_file(nowhere.folder, "");
  EXPECT_EQ(settings::config_snapshots_at(nowhere).value["data"], json::array());
}

TEST(SettingsSnapshots, CompareRefusesAnythingButIdsAndCurrentBeforeTouchingFiles) {
  SnapFixture f;
  fs::create_directories(f.place.folder);
  zorq_test::write_file(f.place.folder / "20240101-120000.json", R"({"files":{},"ts":"t"})");
  const std::string nul_id("20240101-12000\0", 15);
  const std::string bad[] = {
      "x",
      "current ",
      "Current",
      "2024010-120000",
      "20240101120000",
      "../20240101-120000",
      "20240101-120000\n",
      "20240101-120000/",
      "\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa4\xd9\xa0\xd9\xa1\xd9\xa0\xd9\xa1-120000",  // Arabic-Indic digits
      "\xef\xbc\x92" "0240101-120000",                                        // a full-width digit
      nul_id,
      "",
  };
  for (const auto& id : bad) {
    for (auto [a, b] : {std::pair{id, std::string("20240101-120000")}, std::pair{std::string("current"), id}}) {
      auto r = settings::config_compare_at(a, b, f.place);
      ASSERT_FALSE(r.ok()) << id;
      EXPECT_EQ(r.error().to_json(), json({{"code", "invalid_input"}, {"message", "snapshot id"}})) << id;
    }
  }
  EXPECT_EQ(f.entries(), std::vector<std::string>{"20240101-120000.json"});
  for (const char* good : {"20240101-120000", "99999999-999999", "00000000-000000"})
    EXPECT_TRUE(settings::is_snapshot_id(good)) << good;
}

TEST(SettingsSnapshots, CompareRowsInOrder) {
  const json a = {{"ts", "A"},
                  {"dconf", "x=1\ny=2\n"},
                  {"files",
                   {{"/etc/a", "same\n"},
                    {"/etc/b", "one\ntwo\n"},
                    {"/etc/c", "keep\nold\n"},
                    {"/etc/gone", "g\n"},
                    {"/etc/num", 5}}}};
  const json b = {{"ts", "B"},
                  {"dconf", "x=1\ny=3\n"},
                  {"files",
                   {{"/etc/a", "same\n"},
                    {"/etc/b", "two\none\n"},
                    {"/etc/c", "keep\nnew\n"},
                    {"/etc/new", "n\n"},
                    {"/etc/num", "5\n"},
                    {"/etc/0first", ""}}}};
  json d = settings::compare_snapshots(a, b);
  EXPECT_EQ(d["a"], "A");
  EXPECT_EQ(d["b"], "B");
  const json want = json::array({
      {{"change", "modified"}, {"diff", json::array()}, {"file", "/etc/b"}},  // reordered lines only
      {{"change", "modified"}, {"diff", {"- old", "+ new"}}, {"file", "/etc/c"}},
      {{"change", "removed"}, {"file", "/etc/gone"}},
      {{"change", "modified"}, {"diff", {"+ 5"}}, {"file", "/etc/num"}},  // a non-text counts as ""
      {{"change", "added"}, {"file", "/etc/0first"}},
      {{"change", "added"}, {"file", "/etc/new"}},
  });
  EXPECT_EQ(d["changes"], want);
  EXPECT_EQ(d["dconf_diff"], json({"- y=2", "+ y=3"}));
  EXPECT_EQ(d["restore"],
            "Restoring /etc files is done per file with administrator rights after review. User desktop settings "
            "can be restored with 'dconf load / < file'. Automatic bulk restore of system configuration is not "
            "offered because it can break a running system.");

  // A snapshot without a file (null) has no files, no ts and no dconf.
  json none = settings::compare_snapshots(nullptr, b);
  EXPECT_TRUE(none["a"].is_null());
  EXPECT_EQ(none["changes"].size(), 6u);
  EXPECT_EQ(none["changes"][0]["change"], "added");
  EXPECT_EQ(settings::compare_snapshots(nullptr, json{{"dconf", nullptr}})["dconf_diff"], nullptr);
  EXPECT_EQ(settings::compare_snapshots(a, a)["changes"], json::array());
  EXPECT_EQ(settings::compare_snapshots(a, a)["dconf_diff"], nullptr);
}

TEST(SettingsSnapshots, CompareWithItselfAndWithCurrent) {
  SnapFixture f;
  f.tools.prints("dconf", "[org/app]\nk=1\n");
  zorq_test::write_file(f.etc("hosts"), "127.0.0.1 localhost\n");
  auto id = snap_data(settings::config_snapshot_at(f.place))["id"].get<std::string>();

  auto same = snap_data(settings::config_compare_at(id, id, f.place));
  EXPECT_EQ(same["changes"], json::array());
  EXPECT_TRUE(same["dconf_diff"].is_null());
  EXPECT_EQ(same["a"], "2024-01-01T12:00:00+00:00");

  // "current" takes and stores a new snapshot.
  zorq_test::write_file(f.etc("hosts"), "127.0.0.1 localhost\n::1 localhost\n");
  zorq_test::write_file(f.etc("hostname"), "box\n");
  f.now = kSnapT0 + 60;
  auto cur = snap_data(settings::config_compare_at(id, "current", f.place));
  EXPECT_EQ(cur["changes"], json::array({
                                {{"change", "modified"}, {"diff", {"+ ::1 localhost"}}, {"file", "/etc/hosts"}},
                                {{"change", "added"}, {"file", "/etc/hostname"}},
                            }));
  EXPECT_EQ(cur["b"], "2024-01-01T12:01:00+00:00");
  EXPECT_EQ(f.entries(), (std::vector<std::string>{"20240101-120000.json", "20240101-120100.json"}));

  // An id of the right form without a file counts as empty.
  auto gone = snap_data(settings::config_compare_at("20000101-000000", id, f.place));
  EXPECT_TRUE(gone["a"].is_null());
  EXPECT_EQ(gone["changes"], json::array({{{"change", "added"}, {"file", "/etc/hosts"}}}));
  EXPECT_EQ(gone["dconf_diff"], json({"+ [org/app]", "+ k=1"}));
}

TEST(SettingsSnapshots, RegistryRows) {
  zorq_test::ScopedTimeZone utc{"UTC"};
  zorq_test::TempDir data;
  zorq_test::ScopedEnv env("ZORQ_DATA_DIR", data.path.c_str());
  for (const char* missing : {"a", "b"}) {
    json args = {{"a", "20240101-120000"}, {"b", "20240101-120000"}};
    args.erase(missing);
    auto r = app::query("settings.config_compare", args);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, std::string("missing argument '") + missing + "'");
  }
  auto r = app::query("settings.config_compare", {{"a", "x"}, {"b", "current"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_json(), json({{"code", "invalid_input"}, {"message", "snapshot id"}}));
  auto listed = app::query("settings.config_snapshots", json::object());
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ((*listed)["data"], json::array());
  EXPECT_TRUE(fs::is_directory(data.path / "config-snapshots"));
}

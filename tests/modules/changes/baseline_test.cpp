// Change tracking: the diff and its summary, the baseline file and change log
// over a temporary data folder, the views and checks, and the watch with an
// injected clock and a notifier spy.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/store.hpp"
#include "modules/changes/baseline.hpp"
#include "modules/changes/watch.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;
namespace fs = std::filesystem;
using changes::Inventory;

// Gives each test its own data and home folder. `tmp_` must stay the first member, since the two
// variables below are built from its path and are put back before the folder goes away.
class ChgBaseline : public ::testing::Test {
 protected:
  zorq_test::TempDir tmp_;
  zorq_test::ScopedEnv data_{"ZORQ_DATA_DIR", (tmp_.path / "data").c_str()};
  zorq_test::ScopedEnv home_{"HOME", (tmp_.path / "home").c_str()};

  // Reads the file itself, not the module's view of it. json::parse throws on damaged text, so
  // call it only where a valid file is expected.
  json baseline(const char* kind) { return json::parse(zorq_test::read_file(changes::baseline_path(kind))); }
  // Goes around the module, so a test can set the stored state back in time or make it differ from
  // the current inventory.
  void write_baseline(const char* kind, const json& v) {
    zorq_test::write_file(changes::baseline_path(kind), v.dump());
  }
  std::vector<json> log(const char* kind) { return changes::change_log(kind).read_recent(100); }
};

}  // namespace

TEST(ChgDiff, ListsInKeyOrderAndSummary) {
  // Keys are compared byte by byte: "Apple" comes before "new", and "B" and "b" are two items, of
  // which only "B" changes here.
  const Inventory base = {{"A", "1"}, {"B", "2"}, {"b", "3"}, {"gone", "x"}};
  const Inventory now = {{"A", "1"}, {"B", "20"}, {"b", "3"}, {"new", "y"}, {"Apple", "z"}};
  json d = changes::diff(base, now);
  EXPECT_EQ(d, json::parse(R"J({"added":[{"item":"Apple","value":"z"},{"item":"new","value":"y"}],
                              "changed":[{"from":"2","item":"B","to":"20"}],
                              "removed":[{"item":"gone","value":"x"}]})J"));
  EXPECT_FALSE(changes::is_unchanged(d));
  // The summary goes through added, removed, changed, which is not the key order of the JSON
  // above.
  EXPECT_EQ(changes::summarize(d), "added: Apple; added: new; removed: gone; changed: B");
  EXPECT_TRUE(changes::is_unchanged(changes::diff(base, base)));
  // Keys differing only in case are different items.
  EXPECT_EQ(changes::diff({{"Disk", "1"}}, {{"disk", "1"}})["added"].size(), 1u);

  // Five new PCI devices: the summary names three.
  Inventory pci;
  for (int i = 0; i < 5; ++i) pci["PCI 0" + std::to_string(i)] = "dev";
  // The limit of three holds without any hint at the rest: PCI 03 and PCI 04 are just left out.
  EXPECT_EQ(changes::summarize(changes::diff({}, pci)), "added: PCI 00; added: PCI 01; added: PCI 02");

  // Missing or odd lists count as empty; a non-text item as "".
  EXPECT_TRUE(changes::is_unchanged(json::parse(R"J({"added":"x","removed":{},"changed":null})J")));
  EXPECT_TRUE(changes::is_unchanged(json(7)));
  EXPECT_EQ(changes::summarize(json::parse(R"J({"changed":[{"item":3}],"added":5})J")), "changed: ");
}

TEST(ChgDiff, StoredItemsMustAllBeTexts) {
  EXPECT_EQ(changes::items_of(json::parse(R"J({"items":{"a":"1","b":"2"}})J")), (Inventory{{"a", "1"}, {"b", "2"}}));
  // One value that is not text empties the whole inventory: with "b" being 2, the valid "a" is
  // dropped too. A comparison against such a baseline then reports everything as added.
  for (const char* bad : {R"J({"items":{"a":"1","b":2}})J", R"J({"items":[]})J", R"J({"ts":"x"})J", "5", "null",
                          R"J({"items":"a"})J"})
    EXPECT_TRUE(changes::items_of(json::parse(bad)).empty()) << bad;
}

TEST_F(ChgBaseline, FirstRecordingThenNoChangeThenChanges) {
  // An empty inventory still makes a baseline, so "nothing there" stays distinct from "never
  // recorded". A first recording returns the item count and no diff.
  auto first = changes::compare_with_baseline("permission", {});
  ASSERT_TRUE(first);
  EXPECT_EQ(first.value(), json::parse(R"J({"baseline":true,"items":0})J"));
  json b = baseline("permission");
  EXPECT_EQ(b["items"], json::object());
  // "checked" appears only once a later comparison has found no change.
  EXPECT_FALSE(b.contains("checked"));
  auto entries = log("permission");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["summary"], "Baseline recorded (0 items)");
  EXPECT_EQ(entries[0]["kind"], "baseline");
  // The log entry and the baseline carry the same time, so the two can be matched.
  EXPECT_EQ(entries[0]["ts"], b["ts"]);

  // Same inventory: "ts" kept, "checked" set, nothing logged.
  write_baseline("permission", json{{"ts", "2020-01-01T00:00:00+00:00"}, {"items", json::object()}});
  auto same = changes::compare_with_baseline("permission", {});
  ASSERT_TRUE(same);
  EXPECT_EQ(same.value(), json::parse(R"J({"baseline":false,"changed":false,"diff":{"added":[],"changed":[],"removed":[]}})J"));
  b = baseline("permission");
  // The old date makes a kept "ts" recognizable; with a fresh one, a rewrite within the same
  // second would look the same.
  EXPECT_EQ(b["ts"], "2020-01-01T00:00:00+00:00");
  EXPECT_TRUE(b["checked"].is_string());
  EXPECT_EQ(log("permission").size(), 1u);

  // One value changed, one key removed: logged once, baseline replaced.
  write_baseline("permission", json{{"ts", "2020-01-01T00:00:00+00:00"},
                                    {"checked", "2020-01-02T00:00:00+00:00"},
                                    {"items", {{"Group sudo", "alice"}, {"Account ghost", "uid 1500 · shell /bin/sh"}}}});
  // "Group sudo" has another value and "Account ghost" is missing from the new inventory, which
  // gives one changed and one removed item.
  auto two = changes::compare_with_baseline("permission", {{"Group sudo", "alice, mallory"}});
  ASSERT_TRUE(two);
  EXPECT_EQ(two.value()["changed"], true);
  EXPECT_EQ(two.value()["diff"]["changed"], json::parse(R"J([{"from":"alice","item":"Group sudo","to":"alice, mallory"}])J"));
  EXPECT_EQ(two.value()["diff"]["removed"], json::parse(R"J([{"item":"Account ghost","value":"uid 1500 · shell /bin/sh"}])J"));
  entries = log("permission");
  ASSERT_EQ(entries.size(), 2u);
  // The log counts the differences, 1 changed + 1 removed = 2, and keeps the items themselves in
  // its "diff" field.
  EXPECT_EQ(entries[0]["summary"], "2 changes");
  EXPECT_EQ(entries[0]["diff"], two.value()["diff"]);
  b = baseline("permission");
  EXPECT_NE(b["ts"], "2020-01-01T00:00:00+00:00");
  // A replaced baseline begins afresh: it has a new "ts", and the old "checked" must not be
  // carried over.
  EXPECT_FALSE(b.contains("checked"));
  EXPECT_EQ(b["items"], json::parse(R"J({"Group sudo":"alice, mallory"})J"));
  // The next comparison starts from the new state.
  EXPECT_EQ(changes::compare_with_baseline("permission", {{"Group sudo", "alice, mallory"}}).value()["changed"], false);
}

TEST_F(ChgBaseline, HostileBaselinesReadAsEmpty) {
  const Inventory now = {{"CPU", "x (4 threads)"}, {"Memory", "8 GiB"}};
  // Some of these texts are no JSON at all, others are valid JSON of the wrong shape. The one with
  // a zero byte needs its length, 23, spelled out, since the string would otherwise end at that
  // byte.
  for (const std::string& text : {std::string("{"), std::string(R"J({"items":{"CPU":1}})J"), std::string(R"J({"items":5})J"),
                                 std::string("[1,2]"), std::string("{\"items\":{\"CPU\":\"a\0b\"}}", 23),
                                 std::string("\xff\xfe")}) {
    // Overwrites the good baseline that the round before has left, so each text is met on its own.
    zorq_test::write_file(changes::baseline_path("hardware"), text);
    auto r = changes::compare_with_baseline("hardware", now);
    ASSERT_TRUE(r) << text;
    // Nothing usable is stored, so both current items count as added, and the comparison replaces
    // the file with a valid baseline.
    EXPECT_EQ(r.value()["diff"]["added"].size(), 2u) << text;
    EXPECT_EQ(baseline("hardware")["items"], json::parse(R"J({"CPU":"x (4 threads)","Memory":"8 GiB"})J"));
  }
  // A file that does not parse is set aside, not lost: each one.
  std::vector<std::string> kept;
  for (const auto& copy : core::store::damaged_copies(changes::baseline_path("hardware")))
    kept.push_back(zorq_test::read_file(copy));
  // "{" was the first text written and "\xff\xfe" the last, so finding both shows that a later
  // damaged file does not overwrite an earlier copy.
  EXPECT_NE(std::find(kept.begin(), kept.end(), "{"), kept.end());
  EXPECT_NE(std::find(kept.begin(), kept.end(), "\xff\xfe"), kept.end());
}

TEST_F(ChgBaseline, UnsavableBaselineIsTheQueryError) {
  // The data folder is a plain file: nothing can be saved below it.
  zorq_test::write_file(tmp_.path / "plain", "x");
  // Overrides the fixture's setting for this test. A plain file in the folder's place stops even
  // root from creating anything below it, which removed permissions would not.
  zorq_test::ScopedEnv data("ZORQ_DATA_DIR", (tmp_.path / "plain").c_str());
  auto r = changes::compare_with_baseline("hardware", {{"CPU", "c"}});
  EXPECT_FALSE(r);
  // The check has to pass the failed save on, not report a comparison that was never stored.
  EXPECT_FALSE(changes::hardware_check(core::host()));
}

TEST_F(ChgBaseline, RacingComparisonsLogOneDifferenceOnce) {
  // The starting baseline is recorded before any thread exists, so all eight meet the same old
  // state and the same difference.
  ASSERT_TRUE(changes::compare_with_baseline("permission", {{"Group sudo", "alice"}}));
  std::atomic<int> changed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      // Reading, comparing and saving have to be one step. Whichever thread comes first stores the
      // new value, and the other seven then find no change; if two read the old baseline together,
      // the difference would be logged twice.
      auto r = changes::compare_with_baseline("permission", {{"Group sudo", "alice, mallory"}});
      if (r && r.value()["changed"] == true) ++changed;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(changed.load(), 1);
  EXPECT_EQ(log("permission").size(), 2u);  // the baseline and one change
}

TEST_F(ChgBaseline, ViewAndCheckQueries) {
  // No baseline yet: the view shows nothing.
  json v = changes::view("permission").value["data"];
  EXPECT_EQ(v, json::parse(R"J({"checked":null,"history":[],"items":[],"since":null})J"));

  // The first look records; "since" and "checked" are that time.
  json first = changes::permissions(core::host()).value["data"];
  ASSERT_TRUE(first["since"].is_string());
  EXPECT_EQ(first["since"], first["checked"]);
  ASSERT_EQ(first["history"].size(), 1u);
  EXPECT_EQ(first["history"][0]["summary"],
            "Baseline recorded (" + std::to_string(first["items"].size()) + " items)");
  // Builds the expected list from the saved baseline, in the inventory's key order, so the view
  // must show what is stored.
  EXPECT_EQ(first["items"], [&] {
    json items = json::array();
    for (const auto& [k, val] : changes::items_of(baseline("permission"))) items.push_back({{"item", k}, {"value", val}});
    return items;
  }());

  // Set the baseline back in time; a check keeps "since" and moves "checked".
  json b = baseline("permission");
  b["ts"] = "2020-01-01T00:00:00+00:00";
  write_baseline("permission", b);
  auto checked = changes::permissions_check(core::host());
  ASSERT_TRUE(checked);
  json data = checked.value().value["data"];
  // Holds as long as the accounts stay the same between the two calls, since both take a new
  // inventory.
  EXPECT_EQ(data["result"]["changed"], false);
  EXPECT_EQ(data["view"]["since"], "2020-01-01T00:00:00+00:00");
  EXPECT_NE(data["view"]["checked"], "2020-01-01T00:00:00+00:00");
  EXPECT_EQ(checked.value().value["_availability"]["status"], "available");
}

TEST(ChgSeverity, WhichDifferencesWarn) {
  // Whether an item warns depends on the list it is in. "Group sudo" warns when changed but not
  // when added or removed; an account warns when added but not when its data change. Items that
  // are not text and lists of the wrong type fall back to "info".
  struct Case {
    const char* diff;
    const char* severity;
  } cases[] = {
      {R"J({"changed":[{"item":"Group sudo"}]})J", "warning"},
      {R"J({"changed":[{"item":"Group admin"}]})J", "warning"},
      {R"J({"changed":[{"item":"SSH authorized_keys (you)"}]})J", "warning"},
      {R"J({"changed":[{"item":"Group docker"}]})J", "info"},
      {R"J({"added":[{"item":"Account eve"}]})J", "warning"},
      {R"J({"added":[{"item":"Set-ID /usr/bin/x"}]})J", "warning"},
      {R"J({"changed":[{"item":"Account bob"}]})J", "info"},  // a changed shell
      {R"J({"removed":[{"item":"Account bob"},{"item":"Group sudo"}]})J", "info"},
      {R"J({"added":[{"item":"Group sudo"}]})J", "info"},
      {R"J({"added":[{"item":5}],"changed":"x"})J", "info"},
  };
  for (const auto& c : cases) EXPECT_EQ(changes::permission_severity(json::parse(c.diff)), c.severity) << c.diff;
}

TEST_F(ChgBaseline, WatchRunsEveryThirtyMinutesAndAnnounces) {
  // The notifier is handed string views, which need not outlive the call, so the spy keeps its own
  // copies.
  struct Notice {
    std::string category, severity, title, body, module;
  };
  std::vector<Notice> spy;
  int64_t now = 1'765'000'000'000;
  Inventory hw = {{"CPU", "c (4 threads)"}, {"Memory", "8 GiB"}};
  Inventory perm = {{"Group sudo", "alice"}, {"Group docker", "(no members)"}};
  // Counts the hardware inventories taken, which tells a pass that was skipped from one that ran
  // and found nothing.
  int taken = 0;
  // The lambdas capture by reference, so later edits to `now`, `hw` and `perm` are what the watch
  // sees on its next pass.
  changes::WatchInputs in{[&] { return now; },
                          [&] {
                            ++taken;
                            return hw;
                          },
                          [&] { return perm; },
                          [&](std::string_view c, std::string_view s, std::string_view t, std::string_view b,
                              std::string_view m) {
                            spy.push_back({std::string(c), std::string(s), std::string(t), std::string(b), std::string(m)});
                          }};
  changes::WatchState watch;
  // It is silent because no baselines exist yet, not because it is the first pass: where one is
  // already stored, a first pass does announce.
  changes::check_and_notify(in, watch);  // first pass: records, announces nothing
  EXPECT_TRUE(spy.empty());
  EXPECT_EQ(taken, 1);
  EXPECT_TRUE(fs::exists(changes::baseline_path("hardware")));
  EXPECT_TRUE(fs::exists(changes::baseline_path("permission")));

  // Both inventories change before the early pass, so its silence can only come from the interval.
  // The differences wait in the stored baselines and are found by the next pass that runs.
  hw["PCI 00:02.0"] = "Intel GPU";
  perm["Group docker"] = "bob";
  now += 10 * 60'000;
  changes::check_and_notify(in, watch);  // ten minutes later: nothing at all
  EXPECT_TRUE(spy.empty());
  EXPECT_EQ(taken, 1);

  // 10 + 20 minutes is exactly 30, so the limit itself counts as due. It also shows that the
  // skipped pass did not restart the interval, or only 20 minutes would have gone by.
  now += 20 * 60'000;  // thirty minutes after the first run
  changes::check_and_notify(in, watch);
  // Hardware is handled before permissions, so the order of the notices is fixed.
  ASSERT_EQ(spy.size(), 2u);
  EXPECT_EQ(spy[0].title, "Hardware configuration changed");
  EXPECT_EQ(spy[0].category, "hardware");
  EXPECT_EQ(spy[0].severity, "info");
  EXPECT_EQ(spy[0].body, "added: PCI 00:02.0");
  EXPECT_EQ(spy[0].module, "hardware");
  EXPECT_EQ(spy[1].title, "Permissions changed");
  EXPECT_EQ(spy[1].category, "security");
  EXPECT_EQ(spy[1].severity, "info");  // docker only
  EXPECT_EQ(spy[1].body, "changed: Group docker");
  EXPECT_EQ(spy[1].module, "users");

  // A change made by editing the stored baseline: the sudo group differs.
  json b = baseline("permission");
  // The inventory still says "alice", so this alone differs; docker's "bob" was stored by the pass
  // before and is not announced again.
  b["items"]["Group sudo"] = "mallory";
  write_baseline("permission", b);
  now += 30 * 60'000;
  changes::check_and_notify(in, watch);
  // Two earlier notices plus this one: the unchanged hardware adds none.
  ASSERT_EQ(spy.size(), 3u);
  EXPECT_EQ(spy[2].severity, "warning");
  EXPECT_EQ(spy[2].body, "changed: Group sudo");

  // A clock set back runs nothing.
  now -= 60 * 60'000;
  // The last pass ran 60 minutes after the start and the clock is now back at the start, so the
  // time gone by is negative and below the interval. `taken` stays at the three passes that ran.
  changes::check_and_notify(in, watch);
  EXPECT_EQ(taken, 3);
}

TEST_F(ChgBaseline, WatchGoesOnAfterAHardwareError) {
  // Collects titles only, which is enough to tell which of the two parts announced something.
  std::vector<std::string> titles;
  // The hardware inventory is taken while the data folder cannot be written.
  const std::string good = (tmp_.path / "data").string(), plain = (tmp_.path / "plain").string();
  zorq_test::write_file(plain, "x");
  // The inventory callbacks switch the data folder in mid-pass. This works because the hardware
  // comparison is done before the permission inventory is taken: the first save fails, then the
  // second callback puts the good folder back. Taking both inventories up front would defeat the
  // setup.
  changes::WatchInputs in{[] { return int64_t{1'765'000'000'000}; },
                          [&] {
                            ::setenv("ZORQ_DATA_DIR", plain.c_str(), 1);
                            return Inventory{{"CPU", "c"}};
                          },
                          [&] {
                            ::setenv("ZORQ_DATA_DIR", good.c_str(), 1);
                            return Inventory{{"Account eve", "uid 1005 · shell /bin/sh"}};
                          },
                          [&](std::string_view, std::string_view, std::string_view t, std::string_view, std::string_view) {
                            titles.emplace_back(t);
                          }};
  // Recorded while the data folder is still good. Without this baseline the pass would only record
  // the permissions, and "Account eve" would not be announced as added.
  ASSERT_TRUE(changes::compare_with_baseline("permission", {}));
  changes::WatchState watch;
  changes::check_and_notify(in, watch);
  // The failed hardware part gives no notice of its own and does not keep the permission part from
  // running.
  EXPECT_EQ(titles, std::vector<std::string>{"Permissions changed"});
}

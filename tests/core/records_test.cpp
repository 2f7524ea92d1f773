// JSON forms of the stored records: defaults, refusals, array form, order.
#include <functional>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/history.hpp"
#include "core/store.hpp"
#include "core/store/alerts.hpp"
#include "core/store/automation.hpp"
#include "core/store/backup.hpp"
#include "core/store/keys.hpp"
#include "core/store/outcome.hpp"
#include "core/store/plugin.hpp"
#include "core/store/prefs.hpp"
#include "store_support.hpp"
#include "support/fixtures.hpp"

using core::json;
using namespace core::store;
using zorq_test::read_file;

namespace {

// Every reader the system uses on outside text, by name.
struct Reader {
  const char* name;
  // Tells only whether the text was accepted; the value and the error are dropped, which lets
  // readers of different result types share one signature.
  std::function<bool(std::string_view)> read;
  std::string valid;  // a text it accepts
};

template <class T>
std::function<bool(std::string_view)> by_store() {
  return [](std::string_view t) { return Stored<T>::read(t).ok(); };
}

std::string golden(const char* name) { return read_file(zorq_test::fixture(std::string("store/") + name)); }

// Built on the first call and then shared, since a local static is initialized once, so the golden
// files are read a single time for the tests that loop over it. Each sample must be valid, as the
// truncation test asserts, because the mutation test starts from them.
const std::vector<Reader>& readers() {
  static const std::vector<Reader> r = {
      {"Prefs", by_store<Prefs>(), golden("settings.default.json")},
      {"Rules", by_store<Rules>(), golden("alert-rules.json")},
      {"Note list", by_store<std::vector<Note>>(),
       R"([{"id":"n1","ts":"2024-01-01T00:00:00+00:00","category":"cpu","severity":"warning",)"
       R"("title":"CPU","body":"High","module":"metrics","read":false,"acknowledged":false,"escalated":true,"count":3}])"},
      {"Key list", by_store<std::vector<Key>>(),
       R"([{"id":"k1","name":"ci","hash":"ab","prefix":"kzt_abcd","scopes":["read"],"created":"t","last_used":null}])"},
      {"PluginManifest", [](std::string_view t) { return PluginManifest::deserialize(t).ok(); },
       R"({"id":"p.one","name":"P","version":"1","description":"d","author":"a","provider":"run.sh","args":["-x"],"module":null})"},
      {"Automation list", by_store<std::vector<Automation>>(), golden("automations.json")},
      {"Job list", by_store<std::vector<Job>>(), golden("backup-jobs.json")},
      {"Outcome", [](std::string_view t) { return Outcome::deserialize(t).ok(); },
       R"({"result":{"ok":true},"before":[1],"verification":{"status":"verified","detail":"d","after":2}})"},
      {"HistoryEntry", [](std::string_view t) { return core::history::HistoryEntry::deserialize(t).ok(); },
       R"({"id":"t1","ts":"x","module":"m","action":"a","title":"T","result":"success","verification":"verified: ok",)"
       R"("privileged":false,"duration_ms":5,"error":null,"recovery":null,"user":"u","before":null,"after":null})"},
  };
  return r;
}

}  // namespace

TEST(Records, EveryReaderAcceptsItsSampleAndRefusesEveryTruncation) {
  for (const auto& r : readers()) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(r.read(r.valid));
    // Starts at 0, so the empty text has to be refused too. The break covers samples that end in
    // white space: in an 8-byte text made of a 7-byte object and a newline, the prefix of 7 is
    // already complete, the search from 7 finds nothing, and the loop ends.
    for (size_t n = 0; n < r.valid.size(); ++n) {
      // A strict prefix is never one complete value (white space aside).
      if (r.valid.find_first_not_of(" \n", n) == std::string::npos) break;
      // The view ends at n, but the rest of the valid text still lies behind it in memory, so a
      // reader that ignored the length would accept the prefix and fail here.
      EXPECT_FALSE(r.read(std::string_view(r.valid).substr(0, n))) << "prefix of " << n << " bytes";
    }
  }
}

// Passes when no reader crashes or lets an exception escape. The results themselves are dropped,
// since a changed byte can leave a valid text. The fixed seed repeats the same inputs on each run.
TEST(Records, RandomBytesAndMutationsNeverCrashAReader) {
  std::mt19937 rng(20240501);
  for (const auto& r : readers()) {
    SCOPED_TRACE(r.name);
    for (int i = 0; i < 400; ++i) {
      // Three rounds of four overwrite bytes in place and the fourth uses noise of 0 to 199 bytes.
      // Round 0 makes one change, round 1 two, round 2 three, round 3 is noise, and round 4 makes
      // two, as 1 + 4 % 3 is 2.
      std::string t = r.valid;
      // Flip a few bytes to random values, or replace the text by noise.
      if (i % 4 == 3) {
        t.assign(rng() % 200, '\0');
        for (auto& c : t) c = static_cast<char>(rng());
      } else {
        for (int k = 0; k < 1 + i % 3; ++k) t[rng() % t.size()] = static_cast<char>(rng());
      }
      (void)r.read(t);
    }
  }
}

// Writes unreadable bytes under each store file name and loads them. A load must still return a
// usable value, defaults for the single records and an empty list for the others, and move the bad
// file away so that a later save does not overwrite it.
TEST(Records, DamagedRecordFilesAreSetAsideByTheStore) {
  zorq_test::TempDir t;
  zorq_test::LogCapture log;
  std::mt19937 rng(7);
  const std::pair<const char*, std::function<void(const std::filesystem::path&)>> loads[] = {
      {"settings.json", [](const auto& p) { EXPECT_EQ(load_json<Prefs>(p), Prefs::defaults()); }},
      {"alert-rules.json", [](const auto& p) { EXPECT_EQ(load_json<Rules>(p), Rules::defaults()); }},
      {"automations.json", [](const auto& p) { EXPECT_TRUE(load_json<std::vector<Automation>>(p).empty()); }},
      {"backup-jobs.json", [](const auto& p) { EXPECT_TRUE(load_json<std::vector<Job>>(p).empty()); }},
      {"api-keys.json", [](const auto& p) { EXPECT_TRUE(load_json<std::vector<Key>>(p).empty()); }},
      {"notifications.json", [](const auto& p) { EXPECT_TRUE(load_json<std::vector<Note>>(p).empty()); }},
  };
  for (const auto& [name, load] : loads) {
    SCOPED_TRACE(name);
    std::string noise(64, '\0');
    for (auto& c : noise) c = static_cast<char>(rng());
    // An opening brace makes the text look like an object, so the readers get past the first byte
    // before they meet the noise.
    noise[0] = '{';
    zorq_test::write_file(t.path / name, noise);
    load(t.path / name);
    EXPECT_FALSE(std::filesystem::exists(t.path / name));
    // The file must be moved, not deleted: gone under its own name, and present as exactly one
    // damaged copy.
    EXPECT_EQ(damaged_copies(t.path / name).size(), 1u);
  }
  // One line per load, six in all, so each fall back to defaults or to an empty list is reported
  // once and not silently.
  EXPECT_EQ(log.lines().size(), std::size(loads));
}

TEST(Records, DeepNestingIsRefusedNotACrash) {
  // Copying or printing such a value recurses once per level.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  // The dashboard and an automation's trigger take JSON of any shape, and Stored of json has no
  // field rules, so nothing but a depth limit can refuse these texts, whose brackets all match.
  // The job list would refuse the content as well, but must not exhaust the stack first.
  EXPECT_FALSE(Prefs::deserialize("{\"dashboard\":" + deep + "}").ok());
  EXPECT_FALSE(Automation::deserialize(R"({"id":"a","name":"n","action":1,"trigger":)" + deep + "}").ok());
  EXPECT_FALSE(Stored<json>::read(deep).ok());
  EXPECT_FALSE(Stored<std::vector<Job>>::read(deep).ok());
  // Brackets inside strings do not count; ordinary nesting reads.
  EXPECT_TRUE(Prefs::deserialize("{\"theme\":\"" + std::string(5000, '[') + "\",\"dashboard\":[[[{}]]]}").ok());
  zorq_test::TempDir t;
  auto s = JsonlStore::make(t.path, "h", 1'000'000, 1);
  // The deep line sits between two good ones: a refused line is skipped, and the lines on both
  // sides of it still come back.
  zorq_test::write_file(s.path, "{\"n\":1}\n" + deep + "\n{\"n\":2}\n");
  EXPECT_EQ(s.read_recent(10).size(), 2u);
}

// JSON has no infinity or NaN, so null is written in their place. Whether the text reads back
// depends on the field: font_scale may not be null, so the whole record is refused, while
// data_daily_gb may be, and its NaN comes back as an unset value.
TEST(Records, NonFiniteNumbersWriteNull) {
  auto p = Prefs::defaults();
  p.font_scale = std::numeric_limits<double>::infinity();
  EXPECT_NE(p.serialize().find("\"font_scale\": null"), std::string::npos);
  EXPECT_FALSE(Prefs::deserialize(p.serialize()).ok());
  auto r = Rules::defaults();
  r.data_daily_gb = std::numeric_limits<double>::quiet_NaN();
  auto back = Rules::deserialize(r.serialize());
  ASSERT_TRUE(back.ok());
  EXPECT_FALSE(back->data_daily_gb);
}

TEST(Records, ReadCasesOfEveryRecord) {
  // One text and whether its reader accepts it. Integer fields want a JSON integer within their
  // range: 4294967295 passes for the retry max and 4294967296 does not, while 1e3 and 1.0 are
  // refused because they parse as floating point.
  struct Case {
    const char* what;
    std::function<core::AppResult<void>()> read;
    bool ok;
  };
  // Every record type has its own result type, so this keeps the error and drops the value, giving
  // the table a single type to hold.
  auto as_void = [](auto r) -> core::AppResult<void> {
    if (!r) return std::move(r).error();
    return {};
  };
  // The outer call only stores the text; the inner lambda holds copies of it and of as_void and
  // parses when the loop below calls read. The copies matter, since the parameter t is gone by
  // then.
  auto prefs = [&](std::string t) { return [=] { return as_void(Prefs::deserialize(t)); }; };
  auto rules = [&](std::string t) { return [=] { return as_void(Rules::deserialize(t)); }; };
  auto note = [&](std::string t) { return [=] { return as_void(Note::deserialize(t)); }; };
  auto autom = [&](std::string t) { return [=] { return as_void(Automation::deserialize(t)); }; };
  auto job = [&](std::string t) { return [=] { return as_void(Job::deserialize(t)); }; };
  auto key = [&](std::string t) { return [=] { return as_void(Key::deserialize(t)); }; };
  auto plugin = [&](std::string t) { return [=] { return as_void(PluginManifest::deserialize(t)); }; };
  auto outcome = [&](std::string t) { return [=] { return as_void(Outcome::deserialize(t)); }; };
  auto verif = [&](std::string t) { return [=] { return as_void(Verification::deserialize(t)); }; };

  // The members of a complete rules object without the outer braces, so a case can add to them or
  // cut them. The empty categories object must stay last: the case with a category twice removes
  // the final two characters and puts a filled object there.
  const std::string R = R"("cpu_high_pct":90,"cpu_sustain_secs":120,"mem_high_pct":90,"disk_free_pct":10,)"
                        R"("temp_high_c":88,"battery_low_pct":15,"battery_health_pct":70,"cooldown_minutes":60,)"
                        R"("desktop":true,"escalate_after_hours":24,"categories":{})";
  const std::string A = R"("id":"a1","name":"n","trigger":null,"action":{})";
  // Leaves out sources, mode, schedule and retention, so the cases below can add each of them
  // without making a duplicate key.
  const std::string J = R"("id":"b1","name":"n","kind":"home","engine":"tar","destination":"/mnt")";
  const std::string N = R"("id":"n1","ts":"t","category":"cpu","severity":"info","title":"t","body":"b","module":"m","read":false,"acknowledged":false)";

  // A field that may be left out can still refuse null: retry null fails, schedule null passes. A
  // declared key given twice is refused even with equal values, but categories is a free map and
  // accepts a repeat. In array form the elements follow the declared order; trailing ones with
  // defaults may be missing, and a surplus is refused, so 19 elements pass for prefs and 20 do
  // not.
  const Case cases[] = {
      {"prefs empty object", prefs("{}"), true},
      {"prefs api_port 70000", prefs(R"({"api_port":70000})"), false},
      {"prefs api_port -1", prefs(R"({"api_port":-1})"), false},
      {"prefs api_port 8080.5", prefs(R"({"api_port":8080.5})"), false},
      {"prefs interval as text", prefs(R"({"monitor_interval_secs":"2"})"), false},
      {"prefs interval 1e3", prefs(R"({"monitor_interval_secs":1e3})"), false},
      {"prefs retention 4294967296", prefs(R"({"log_retention_days":4294967296})"), false},
      {"prefs thresholds null", prefs(R"({"thresholds":null})"), false},
      {"prefs theme null", prefs(R"({"theme":null})"), false},
      {"prefs dashboard null", prefs(R"({"dashboard":null})"), true},
      {"prefs thresholds key twice", prefs(R"({"thresholds":{"disk_free_pct":1,"disk_free_pct":1}})"), false},
      {"prefs top key twice", prefs(R"({"theme":"a","theme":"a"})"), false},
      {"prefs not an object", prefs(R"("dark")"), false},
      {"prefs array of 19", prefs(R"(["dark","en",2,15,30,30,null,{},false,true,false,1.0,false,false,false,true,true,false,1])"), true},
      {"prefs array of 20", prefs(R"(["dark","en",2,15,30,30,null,{},false,true,false,1.0,false,false,false,true,true,false,1,0])"), false},
      {"rules complete", rules("{" + R + "}"), true},
      {"rules empty", rules("{}"), false},
      {"rules desktop null", rules("{" + R + R"(,"desktop":null})"), false},
      {"rules quiet_start null", rules("{" + R + R"(,"quiet_start":null})"), true},
      {"rules cooldown 1.5", rules(R"({"cooldown_minutes":1.5,)" + R.substr(R.find("\"desktop")) + "}"), false},
      {"rules category twice", rules("{" + R.substr(0, R.size() - 2) + R"({"cpu":true,"cpu":false}})"), true},
      {"rules key twice", rules("{" + R + R"(,"desktop":true})"), false},
      {"note complete", note("{" + N + "}"), true},
      {"note without module", note(R"({"id":"n1","ts":"t","category":"c","severity":"s","title":"t","body":"b","read":false,"acknowledged":false})"), false},
      {"note array of 9", note(R"(["n1","t","cpu","info","t","b","m",false,false])"), true},
      {"note array of 8", note(R"(["n1","t","cpu","info","t","b","m",false])"), false},
      {"automation minimal", autom("{" + A + "}"), true},
      {"automation retry empty", autom("{" + A + R"(,"retry":{}})"), false},
      {"automation retry null", autom("{" + A + R"(,"retry":null})"), false},
      {"automation retry extra key", autom("{" + A + R"(,"retry":{"max":1,"delay_minutes":2,"x":0}})"), true},
      {"automation enabled null", autom("{" + A + R"(,"enabled":null})"), false},
      {"automation created null", autom("{" + A + R"(,"created":null})"), false},
      {"automation max -1", autom("{" + A + R"(,"retry":{"max":-1,"delay_minutes":2}})"), false},
      {"automation max 1.0", autom("{" + A + R"(,"retry":{"max":1.0,"delay_minutes":2}})"), false},
      {"automation max 4294967296", autom("{" + A + R"(,"retry":{"max":4294967296,"delay_minutes":2}})"), false},
      {"automation max 4294967295", autom("{" + A + R"(,"retry":{"max":4294967295,"delay_minutes":2}})"), true},
      {"automation name twice", autom("{" + A + R"(,"name":"n"})"), false},
      {"automation array of 5", autom(R"(["a1","n",true,null,{}])"), true},
      {"automation array of 4", autom(R"(["a1","n",true,null])"), false},
      {"automation array of 13", autom(R"(["a1","n",true,null,{},[1,1],null,null,null,"",false,null,0])"), false},
      {"job minimal", job("{" + J + "}"), true},
      {"job retention null", job("{" + J + R"(,"retention":null})"), false},
      {"job sources null", job("{" + J + R"(,"sources":null})"), false},
      {"job sources of numbers", job("{" + J + R"(,"sources":[1]})"), false},
      {"job mode null", job("{" + J + R"(,"mode":null})"), false},
      {"job schedule null", job("{" + J + R"(,"schedule":null})"), true},
      {"job retention array of 5", job("{" + J + R"(,"retention":[1,2,3,4,5]})"), false},
      {"job without destination", job(R"({"id":"b1","name":"n","kind":"home","engine":"tar"})"), false},
      {"job list given as object", [=] { return as_void(Stored<std::vector<Job>>::read("{}")); }, false},
      {"key without scopes", key(R"({"id":"k","name":"n","hash":"h","prefix":"p","created":"c"})"), false},
      {"key minimal", key(R"({"id":"k","name":"n","hash":"h","prefix":"p","scopes":[],"created":"c"})"), true},
      {"key scopes null", key(R"({"id":"k","name":"n","hash":"h","prefix":"p","scopes":null,"created":"c"})"), false},
      {"plugin minimal", plugin(R"({"id":"p","name":"n","version":"1","provider":"x"})"), true},
      {"plugin without provider", plugin(R"({"id":"p","name":"n","version":"1"})"), false},
      {"plugin id twice", plugin(R"({"id":"p","id":"p","name":"n","version":"1","provider":"x"})"), false},
      {"plugin trailing text", plugin(R"({"id":"p","name":"n","version":"1","provider":"x"} {})"), false},
      {"plugin args of numbers", plugin(R"({"id":"p","name":"n","version":"1","provider":"x","args":[1]})"), false},
      {"outcome minimal", outcome(R"({"result":null,"verification":{"status":"s","detail":"d"}})"), true},
      {"outcome without verification", outcome(R"({"result":1})"), false},
      {"outcome verification without detail", outcome(R"({"result":1,"verification":{"status":"s"}})"), false},
      {"outcome array of 3", outcome(R"([1,null,["verified","d",null]])"), true},
      {"outcome array of 2", outcome(R"([1,null])"), false},
      {"verification array of 2", verif(R"(["verified","d"])"), true},
      {"verification array of 1", verif(R"(["verified"])"), false},
      {"verification array of 4", verif(R"(["verified","d",null,1])"), false},
      {"outcome second value", outcome(R"({"result":1,"verification":{"status":"s","detail":"d"}} 1)"), false},
  };
  for (const auto& c : cases) {
    auto r = c.read();
    EXPECT_EQ(r.ok(), c.ok) << c.what << (r.ok() ? "" : ": " + r.error().message);
    // Refusals share one code and one prefix whatever went wrong, so syntax errors such as
    // trailing text must be wrapped like field errors.
    if (!r.ok()) {
      EXPECT_EQ(r.error().code, core::ErrorCode::Internal) << c.what;
      EXPECT_TRUE(r.error().message.starts_with("JSON: ")) << c.what;
    }
  }
}

TEST(Records, PrefsDefaultsFillMissingFields) {
  // font_scale is written as the integer 1 and read into a double, while the empty thresholds
  // object keeps its inner default of 10.0. Comparing the whole record then shows that theme is
  // the only field that changed.
  auto p = Prefs::deserialize(R"({"theme":"dark","font_scale":1,"thresholds":{}})");
  ASSERT_TRUE(p.ok());
  auto expected = Prefs::defaults();
  expected.theme = "dark";
  EXPECT_EQ(*p, expected);
  EXPECT_EQ(p->font_scale, 1.0);
  EXPECT_EQ(p->thresholds.disk_free_pct, 10.0);
  // Array form: trailing fields take the defaults.
  auto a = Prefs::deserialize(R"(["light","de",5])");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->language, "de");
  EXPECT_EQ(a->monitor_interval_secs, 5u);
  EXPECT_EQ(a->dashboard, Prefs::defaults().dashboard);
  // A dashboard of any shape comes back unchanged.
  auto d = Prefs::deserialize(R"({"dashboard":[3,{"b":1,"a":2}]})");
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(Prefs::deserialize(d->serialize())->dashboard, json::parse(R"([3,{"a":2,"b":1}])"));
  // Value form lists keys alphabetically, the file keeps the declared order.
  auto v = Prefs::defaults().serialize_value();
  EXPECT_EQ(v.begin().key(), "api_enabled");
  EXPECT_TRUE(Prefs::defaults().serialize().starts_with("{\n  \"theme\": \"system\",\n  \"language\""));
  EXPECT_EQ(Prefs::deserialize_value(v).value(), Prefs::defaults());
}

TEST(Records, RulesOptionalFieldsAndCategories) {
  // Holds a repeated category, an unknown key and no quiet_start. The later cpu entry wins, the
  // unknown key is dropped, and the absent field stays unset; none of them makes the read fail.
  const std::string text = R"({"cpu_high_pct":90,"cpu_sustain_secs":120,"mem_high_pct":90,"disk_free_pct":10,)"
                           R"("temp_high_c":88,"battery_low_pct":15,"battery_health_pct":70,"cooldown_minutes":60,)"
                           R"("desktop":true,"escalate_after_hours":24,"data_daily_gb":3,)"
                           R"("categories":{"cpu":true,"cpu":false,"custom":false},"unknown":[1]})";
  auto r = Rules::deserialize(text);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_FALSE(r->quiet_start);
  EXPECT_EQ(r->data_daily_gb, 3.0);
  EXPECT_EQ(r->categories, (std::map<std::string, bool>{{"cpu", false}, {"custom", false}}));
  auto written = json::parse(r->serialize());
  // The input had twelve known fields and the output has seventeen, because unset optional fields
  // are written as null, as webhook_url is, instead of being left out.
  EXPECT_EQ(written.size(), 17u);
  EXPECT_TRUE(written["webhook_url"].is_null());
  EXPECT_FALSE(written.contains("unknown"));
  EXPECT_EQ(Rules::deserialize(r->serialize()).value(), *r);
  // The golden file reads back to the record that wrote it.
  auto g = Rules::deserialize(golden("alert-rules.json"));
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g->serialize(), golden("alert-rules.json"));
}

TEST(Records, AutomationAndJobDefaults) {
  auto a = Automation::deserialize(R"({"id":"a1","name":"n","trigger":null,"action":{"type":"notify"}})");
  ASSERT_TRUE(a.ok());
  EXPECT_TRUE(a->enabled);
  // Used only when retry is absent as a whole. Once retry is given, both of its fields are
  // required, as the refused empty object in the case table shows.
  EXPECT_EQ(a->retry, (Retry{1, 15}));
  EXPECT_EQ(a->created, "");
  EXPECT_FALSE(a->require_approval);
  EXPECT_TRUE(a->trigger->is_null());
  EXPECT_EQ(json::parse(a->serialize()).size(), 12u);
  auto arr = Automation::deserialize(R"(["a1","n",false,{"type":"event"},null])");
  ASSERT_TRUE(arr.ok());
  EXPECT_FALSE(arr->enabled);
  EXPECT_EQ(arr->retry, (Retry{1, 15}));

  auto j = Job::deserialize(R"({"id":"b1","name":"n","kind":"anything","engine":"tar","destination":"/mnt"})");
  ASSERT_TRUE(j.ok());
  EXPECT_EQ(j->mode, "incremental");
  // Retention has two sets of defaults. Left out entirely, all four counts are 0. Given but
  // incomplete, even as an empty array, the first count becomes 10 and the others 0, so keep_daily
  // 7 gives 10, 7, 0, 0. Merging the two sets would change what stored jobs read back as.
  EXPECT_EQ(j->retention, (Retention{0, 0, 0, 0}));
  EXPECT_FALSE(j->enabled);
  EXPECT_FALSE(j->schedule);
  EXPECT_EQ(json::parse(j->serialize()).size(), 14u);
  auto k = Job::deserialize(R"({"id":"b1","name":"n","kind":"k","engine":"e","destination":"d","retention":{"keep_daily":7}})");
  ASSERT_TRUE(k.ok());
  EXPECT_EQ(k->retention, (Retention{10, 7, 0, 0}));
  auto e = Job::deserialize(R"({"id":"b1","name":"n","kind":"k","engine":"e","destination":"d","retention":[]})");
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e->retention, (Retention{10, 0, 0, 0}));
  // Goldens read back and write out byte for byte.
  for (const char* name : {"backup-jobs.json", "automations.json"}) {
    zorq_test::TempDir t;
    auto src = golden(name);
    zorq_test::write_file(t.path / name, src);
    if (std::string(name) == "backup-jobs.json")
      ASSERT_TRUE(save_json(t.path / name, load_json<std::vector<Job>>(t.path / name)).ok());
    else
      ASSERT_TRUE(save_json(t.path / name, load_json<std::vector<Automation>>(t.path / name)).ok());
    EXPECT_EQ(read_file(t.path / name), src) << name;
  }
}

TEST(Records, KeysManifestsNotesAndOutcomes) {
  auto k = Key::deserialize(R"({"id":"k1","name":"n","hash":"h","prefix":"kzt_1234","scopes":["read","files"],"created":"c","x":{}})");
  ASSERT_TRUE(k.ok());
  EXPECT_FALSE(k->last_used);
  // The ordered form keeps the declared order, and last_used appears as null though the input left
  // it out; the unknown key x is gone.
  EXPECT_EQ(k->serialize_ordered().dump(),
            R"({"id":"k1","name":"n","hash":"h","prefix":"kzt_1234","scopes":["read","files"],"created":"c","last_used":null})");

  auto p = PluginManifest::deserialize(R"({"id":"p","name":"n","version":"1","provider":"x"})");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->description, "");
  EXPECT_TRUE(p->args.empty());
  EXPECT_FALSE(p->module);
  auto v = p->serialize_value();
  EXPECT_EQ(v.begin().key(), "args");
  EXPECT_EQ(v.size(), 8u);
  EXPECT_TRUE(v["module"].is_null());

  // The severity is not checked against known words, so loud is kept as it stands; count and
  // escalated, both left out, read as 0 and false.
  auto n = Note::deserialize(R"({"id":"n1","ts":"t","category":"cpu","severity":"loud","title":"t","body":"b","module":"m","read":true,"acknowledged":false})");
  ASSERT_TRUE(n.ok());
  EXPECT_FALSE(n->escalated);
  EXPECT_EQ(n->count, 0u);
  EXPECT_EQ(n->severity, "loud");

  auto o = Outcome::deserialize(R"({"result":null,"before":null,"verification":{"status":"odd","detail":"d","z":1},"z":2})");
  ASSERT_TRUE(o.ok());
  // The same null means two things: result is required and keeps it as a JSON value, while for
  // before it equals leaving the field out.
  EXPECT_TRUE(o->result->is_null());
  EXPECT_FALSE(o->before);
  EXPECT_FALSE(o->verification.after);
  EXPECT_EQ(o->verification.status, "odd");
  EXPECT_EQ(o->verification.serialize_ordered().dump(), R"({"status":"odd","detail":"d","after":null})");
}

// Where a text has several problems, the table fixes which one is named. Members that are present
// are checked before missing ones are looked for: a rules object with only a bad categories value
// is told about that value, not about cpu_high_pct, and a repeated id in a plugin wins over the
// missing name. The wording is compared in full, so a change to it or to the order of checks shows
// up here.
TEST(Records, ReadErrorsNameTheFieldAndTheProblem) {
  // The texts the log's "corrupt {}: {}" line and the save errors carry.
  auto msg = [](auto r) { return r.ok() ? std::string("ok") : r.error().message; };
  // A message names the path from the outer field inwards, as in retention, then keep_last, and
  // ends with the problem. Elements are counted from 1, so a note with eight elements lacks
  // element 9. The range quoted for an integer is that of its field, up to 65535 for api_port.
  const std::pair<std::string, std::string> cases[] = {
      {msg(Prefs::deserialize(R"({"api_port":70000})")),
       "JSON: `api_port`: invalid value: 70000, expected an integer from 0 to 65535"},
      {msg(Prefs::deserialize(R"({"api_port":-1})")),
       "JSON: `api_port`: invalid value: -1, expected an integer from 0 to 65535"},
      {msg(Prefs::deserialize(R"({"monitor_interval_secs":"2"})")),
       "JSON: `monitor_interval_secs`: invalid type: string, expected an integer from 0 to 18446744073709551615"},
      {msg(Prefs::deserialize(R"({"theme":null})")), "JSON: `theme`: invalid type: null, expected a string"},
      {msg(Prefs::deserialize(R"("dark")")), "JSON: invalid type: string, expected an object"},
      {msg(Prefs::deserialize(R"({"thresholds":[5,6]})")),
       "JSON: `thresholds`: invalid length 2, expected at most 1 elements"},
      {msg(Rules::deserialize("{}")), "JSON: missing field `cpu_high_pct`"},
      {msg(Rules::deserialize(R"({"categories":{"a":1}})")),
       "JSON: `categories`: invalid type: integer for `a`, expected a boolean"},
      {msg(Rules::deserialize(R"({"data_daily_gb":"x"})")),
       "JSON: `data_daily_gb`: invalid type: string, expected a number or null"},
      {msg(Rules::deserialize(R"({"webhook_url":3})")),
       "JSON: `webhook_url`: invalid type: integer, expected a string or null"},
      {msg(Note::deserialize(R"(["n1","t","cpu","info","t","b","m",false])")),
       "JSON: missing element 9 (`acknowledged`)"},
      {msg(Note::deserialize(R"([1])")), "JSON: element 1 (`id`): invalid type: integer, expected a string"},
      {msg(Automation::deserialize(R"({"id":"a","name":"n","trigger":1,"action":2,"retry":[3]})")),
       "JSON: `retry`: missing element 2 (`delay_minutes`)"},
      {msg(Job::deserialize(R"({"id":"b","name":"n","kind":"k","engine":"e","destination":"d","sources":["a",1]})")),
       "JSON: `sources`: invalid type: integer in array, expected a string"},
      {msg(Job::deserialize(R"({"id":"b","name":"n","kind":"k","engine":"e","destination":"d","retention":{"keep_last":1.5}})")),
       "JSON: `retention`: `keep_last`: invalid type: floating point, expected an integer from 0 to 4294967295"},
      {msg(Verification::deserialize(R"(["verified"])")), "JSON: missing element 2 (`detail`)"},
      {msg(Verification::deserialize(R"(["verified","d",null,1])")), "JSON: invalid length 4, expected at most 3 elements"},
      {msg(Outcome::deserialize(R"({"result":1,"verification":{"status":"s"}})")),
       "JSON: `verification`: missing field `detail`"},
      {msg(PluginManifest::deserialize(R"({"id":"p","id":"p"})")), "JSON: duplicate field `id`"},
      {msg(Stored<std::vector<Job>>::read("{}")), "JSON: invalid type: object, expected an array"},
      {msg(Stored<std::vector<Job>>::read("[{}]")), "JSON: element 1: missing field `id`"},
      {msg(Stored<std::vector<Key>>::read(R"([{"id":"k","name":"n","hash":"h","prefix":"p","scopes":[],"created":"c"},7])")),
       "JSON: element 2: invalid type: integer, expected an object"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// The JSON file store: load never fails, damaged files are set aside, saves
// are atomic and secret files private.
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/store.hpp"
#include "core/store/alerts.hpp"
#include "core/store/backup.hpp"
#include "core/store/keys.hpp"
#include "core/store/prefs.hpp"
#include "store_support.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using core::json;
using core::store::damaged_copies;
using core::store::load_json;
using core::store::set_damage_listener;
using core::store::Prefs;
using core::store::Rules;
using core::store::save_json;
using zorq_test::LogCapture;
using zorq_test::read_file;
using zorq_test::TempDir;
using zorq_test::write_file;

namespace {

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 0777;
}

}  // namespace

TEST(StoreFile, DefaultSettingsMatchGoldenFile) {
  TempDir t;
  auto p = t.path / "conf" / "deeper" / "settings.json";  // folders created on save
  ASSERT_TRUE(save_json(p, Prefs::defaults()).ok());
  EXPECT_EQ(read_file(p), read_file(zorq_test::fixture("store/settings.default.json")));
  // Nothing but the file and its lock remains: no temporary file.
  EXPECT_EQ(names_in(p.parent_path()), (std::vector<std::string>{"settings.json", "settings.lock"}));
  EXPECT_EQ(load_json<Prefs>(p), Prefs::defaults());
}

TEST(StoreFile, MissingFileGivesDefaultSilentlyAndCreatesNothing) {
  TempDir t;
  LogCapture log;
  auto p = t.path / "none" / "settings.json";
  EXPECT_EQ(load_json<Prefs>(p), Prefs::defaults());
  EXPECT_EQ(load_json<Rules>(t.path / "alert-rules.json"), Rules::defaults());
  EXPECT_TRUE(load_json<std::vector<core::store::Job>>(t.path / "backup-jobs.json").empty());
  EXPECT_TRUE(load_json<json>(t.path / "x.json").is_null());
  EXPECT_FALSE(fs::exists(t.path / "none"));
  EXPECT_TRUE(names_in(t.path).empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST(StoreFile, DamagedTextIsSetAsideLoggedAndDefaultAnswers) {
  // The reason is the kind of damage and where it is, never the content: a
  // damaged settings file may hold a token.
  struct Case {
    const char* what;
    std::string text;
    std::string reason;
  };
  const std::string token = "ghp_" + std::string(36, 'Q');
  const Case cases[] = {
      {"empty", "", "unexpected end of input at line 1, column 1 (byte 0)"},
      {"truncated", "{\"theme\": \"dark\"", "unexpected end of input at line 1, column 17 (byte 16)"},
      {"truncated in a secret", "{\n  \"theme\": \"dark\",\n  \"x\": \"" + token,
       "syntax error at line 3, column 49 (byte 69)"},
      {"trailing text", "{\"theme\": \"dark\"} x", "syntax error at line 1, column 19 (byte 18)"},
      {"two values", "{} {}", "syntax error at line 1, column 4 (byte 3)"},
      {"wrong type", "{\"api_port\": \"8080\"}", "invalid type"},
      {"wrong type beside a secret", "{\"api_key\": \"" + token + "\", \"theme\": 5}", "invalid type"},
      {"out of range", "{\"api_port\": 70000}", "invalid value"},
      {"key twice", "{\"theme\": \"dark\", \"theme\": \"dark\"}", "duplicate key"},
      {"secret key twice", "{\"" + token + "\": 1, \"" + token + "\": 2}", "duplicate key"},
      {"not an object", "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20]", "invalid length"},
      {"not UTF-8", "{\"theme\": \"\xff\xfe\"}", "the file is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    LogCapture log;
    auto p = t.path / "settings.json";
    const fs::path older = t.path / "settings.corrupt-20200101-000000";
    write_file(older, "older set-aside file");
    write_file(p, c.text);
    EXPECT_EQ(load_json<Prefs>(p), Prefs::defaults());
    EXPECT_FALSE(fs::exists(p));
    auto kept = damaged_copies(p);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], older);
    EXPECT_EQ(read_file(older), "older set-aside file");  // never replaced
    EXPECT_EQ(read_file(kept[1]), c.text);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "WARN zorq::core::store: corrupt " + p.string() + ": " + c.reason + "; kept as " +
                            kept[1].string());
    EXPECT_EQ(lines[0].find("QQQQ"), std::string::npos);
    // The default is not written; the next load finds nothing, silently.
    EXPECT_EQ(load_json<Prefs>(p), Prefs::defaults());
    EXPECT_EQ(log.lines().size(), 1u);
  }
}

// Damaged twice within one second, with a load between: two copies, each
// told once, neither overwriting the other.
TEST(StoreFile, EachDamageIsKeptAndToldOnce) {
  TempDir t;
  LogCapture log;
  auto p = t.path / "settings.json";
  std::vector<std::pair<fs::path, fs::path>> told;
  set_damage_listener([&](const fs::path& path, const fs::path& kept) { told.emplace_back(path, kept); });
  for (const char* text : {"{ first", "{ second"}) {
    write_file(p, text);
    EXPECT_EQ(load_json<Prefs>(p), Prefs::defaults());
    EXPECT_EQ(load_json<Prefs>(p), Prefs::defaults());  // nothing left to tell
  }
  set_damage_listener(nullptr);
  auto kept = damaged_copies(p);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(read_file(kept[0]), "{ first");
  EXPECT_EQ(read_file(kept[1]), "{ second");
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0], std::make_pair(p, kept[0]));
  EXPECT_EQ(told[1], std::make_pair(p, kept[1]));
  EXPECT_TRUE(std::regex_match(kept[0].filename().string(),
                               std::regex(R"(settings\.corrupt-[0-9]{8}-[0-9]{6}(-[0-9]+)?)")));
}

// A file damaged over and over keeps a bounded set of copies: the first
// (it holds the user's own edit) and the newest few.
TEST(StoreFile, RepeatedDamageKeepsTheFirstAndTheNewestCopies) {
  TempDir t;
  auto p = t.path / "settings.json";
  for (int i = 0; i < 12; ++i) {
    write_file(p, "{ damage " + std::to_string(i));
    EXPECT_EQ(load_json<Prefs>(p), Prefs::defaults());
  }
  auto kept = damaged_copies(p);
  ASSERT_EQ(kept.size(), 5u);  // the first and the four newest
  EXPECT_EQ(read_file(kept[0]), "{ damage 0");
  for (size_t i = 1; i < kept.size(); ++i)
    EXPECT_EQ(read_file(kept[i]), "{ damage " + std::to_string(12 - kept.size() + i)) << i;
}

// A settings file kept by a dotfile manager is a link: a save writes through
// it, atomically beside the target, and the link stays a link.
TEST(StoreFile, SaveGoesThroughALinkToItsTarget) {
  TempDir t;
  fs::create_directories(t.path / "dotfiles" / "zorq");
  fs::create_directories(t.path / "cfg");
  const fs::path target = t.path / "dotfiles" / "zorq" / "settings.json";
  write_file(target, "{}");
  const fs::path p = t.path / "cfg" / "settings.json";
  fs::create_symlink("../dotfiles/zorq/settings.json", p);
  auto prefs = Prefs::defaults();
  prefs.theme = "dark";
  ASSERT_TRUE(save_json(p, prefs).ok());
  EXPECT_TRUE(fs::is_symlink(p));
  EXPECT_EQ(load_json<Prefs>(target).theme, "dark");
  EXPECT_EQ(load_json<Prefs>(p).theme, "dark");
  // No temporary file is left beside either.
  for (const auto& dir : {t.path / "cfg", target.parent_path()})
    for (const auto& e : fs::directory_iterator(dir))
      EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  // A link whose target is not there yet creates it.
  fs::remove(target);
  ASSERT_TRUE(save_json(p, prefs).ok());
  EXPECT_TRUE(fs::is_symlink(p));
  EXPECT_TRUE(fs::is_regular_file(target));
}

TEST(StoreFile, UnreadableFileIsSetAsideSoTheNextSaveCannotDestroyIt) {
  TempDir t;
  LogCapture log;
  auto p = t.path / "settings.json";
  fs::create_directory(p);  // present but not readable as a file
  write_file(p / "inside", "kept");
  EXPECT_EQ(load_json<Prefs>(p), Prefs::defaults());
  ASSERT_EQ(damaged_copies(p).size(), 1u);
  EXPECT_EQ(read_file(damaged_copies(p)[0] / "inside"), "kept");
  ASSERT_EQ(log.lines().size(), 1u);
  ASSERT_TRUE(save_json(p, Prefs::defaults()).ok());
  EXPECT_TRUE(fs::is_regular_file(p));
}

TEST(StoreFile, UnknownKeyIsSkippedAndTheFileLeftUntouched) {
  TempDir t;
  LogCapture log;
  auto p = t.path / "settings.json";
  const std::string text = "{\n  \"theme\": \"dark\",\n  \"Theme\": 5,\n  \"future_option\": {\"a\": [1, 2]}\n}";
  write_file(p, text);
  auto prefs = load_json<Prefs>(p);
  auto expected = Prefs::defaults();
  expected.theme = "dark";
  EXPECT_EQ(prefs, expected);
  EXPECT_EQ(read_file(p), text);
  EXPECT_TRUE(damaged_copies(p).empty());
  EXPECT_TRUE(log.lines().empty());
  // The next save drops the unknown keys.
  ASSERT_TRUE(save_json(p, prefs).ok());
  auto saved = json::parse(read_file(p));
  EXPECT_EQ(saved.size(), 19u);
  EXPECT_FALSE(saved.contains("future_option"));
}

TEST(StoreFile, FailedSaveKeepsThePreviousFile) {
  TempDir t;
  auto p = t.path / "settings.json";
  ASSERT_TRUE(save_json(p, Prefs::defaults()).ok());
  const auto before = read_file(p);
  // A parent that is a regular file cannot hold the folder (root can write
  // anywhere, so permissions would prove nothing in CI).
  write_file(t.path / "blocker", "x");
  auto r = save_json(t.path / "blocker" / "sub" / "settings.json", Prefs::defaults());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().code, core::ErrorCode::InvalidInput);
  // Renaming over a folder fails after the temporary file was written: P and
  // the folder stay as they were and no temporary file is left behind.
  fs::create_directory(t.path / "dir.json");
  write_file(t.path / "dir.json" / "keep", "k");
  EXPECT_FALSE(save_json(t.path / "dir.json", json::object()).ok());
  EXPECT_EQ(read_file(t.path / "dir.json" / "keep"), "k");
  EXPECT_EQ(read_file(p), before);
  for (const auto& n : names_in(t.path)) EXPECT_FALSE(n.ends_with(".tmp")) << n;
}

TEST(StoreFile, EmptyContainersAndPlainValues) {
  TempDir t;
  LogCapture log;
  ASSERT_TRUE(save_json(t.path / "list.json", std::vector<core::store::Job>{}).ok());
  EXPECT_EQ(read_file(t.path / "list.json"), "[]");
  ASSERT_TRUE(save_json(t.path / "map.json", json::object()).ok());
  EXPECT_EQ(read_file(t.path / "map.json"), "{}");
  ASSERT_TRUE(save_json(t.path / "ex.json", std::vector<std::string>{"/home/u/keep", "ü"}).ok());
  EXPECT_EQ(read_file(t.path / "ex.json"), "[\n  \"/home/u/keep\",\n  \"ü\"\n]");
  EXPECT_EQ(load_json<std::vector<std::string>>(t.path / "ex.json"),
            (std::vector<std::string>{"/home/u/keep", "ü"}));
  using Cache = std::map<std::string, json>;
  EXPECT_TRUE(load_json<Cache>(t.path / "cache" / "apt-sim.json").empty());
  ASSERT_TRUE(save_json(t.path / "cache" / "apt-sim.json", Cache{}).ok());
  EXPECT_EQ(read_file(t.path / "cache" / "apt-sim.json"), "{}");
  ASSERT_TRUE(save_json(t.path / "cache" / "apt-sim.json", Cache{{"k", json{{"n", 1}}}}).ok());
  EXPECT_EQ(load_json<Cache>(t.path / "cache" / "apt-sim.json"), (Cache{{"k", json{{"n", 1}}}}));
  write_file(t.path / "cache" / "apt-sim.json", "[]");
  EXPECT_TRUE(load_json<Cache>(t.path / "cache" / "apt-sim.json").empty());
  EXPECT_EQ(damaged_copies(t.path / "cache" / "apt-sim.json").size(), 1u);
  write_file(t.path / "marks.json", "{\"not\": \"a list\"}");
  EXPECT_TRUE(load_json<std::vector<json>>(t.path / "marks.json").empty());
  EXPECT_EQ(damaged_copies(t.path / "marks.json").size(), 1u);
}

TEST(StoreFile, SecretFilesAreCreatedPrivate) {
  TempDir t;
  auto old = ::umask(0);  // the mode must not depend on the umask
  auto rules = Rules::defaults();
  rules.webhook_url = "https://hooks.example/T0/secret";
  EXPECT_TRUE(save_json(t.path / "alert-rules.json", rules).ok());
  EXPECT_TRUE(save_json(t.path / "api-keys.json", std::vector<core::store::Key>{}).ok());
  // Secret by name even when written as a plain value (configuration import).
  EXPECT_TRUE(save_json(t.path / "sub" / "alert-rules.json", json::object()).ok());
  // Secret by type whatever the name.
  EXPECT_TRUE(save_json(t.path / "rules-copy.json", rules).ok());
  EXPECT_TRUE(save_json(t.path / "settings.json", Prefs::defaults()).ok());
  ::umask(old);
  EXPECT_EQ(mode_of(t.path / "alert-rules.json"), 0600u);
  EXPECT_EQ(mode_of(t.path / "api-keys.json"), 0600u);
  EXPECT_EQ(mode_of(t.path / "sub" / "alert-rules.json"), 0600u);
  EXPECT_EQ(mode_of(t.path / "rules-copy.json"), 0600u);
  EXPECT_EQ(mode_of(t.path / "settings.json"), 0666u);
}

TEST(StoreFile, SaveDoesNotFollowAPlantedTemporaryLink) {
  TempDir t;
  // A fixed temporary name could be planted as a link to another file; the
  // store's temporary names are unique and never opened when present.
  auto target = t.path / "victim";
  write_file(target, "untouched");
  fs::create_symlink(target, t.path / "settings.tmp");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(save_json(t.path / "settings.json", Prefs::defaults()).ok());
  EXPECT_EQ(read_file(target), "untouched");
  EXPECT_TRUE(fs::is_symlink(t.path / "settings.tmp"));
}

TEST(StoreFile, UpdateRunsLoadChangeSaveAndRefusesOnError) {
  TempDir t;
  auto p = t.path / "backup-jobs.json";
  using Jobs = std::vector<core::store::Job>;
  auto r = core::store::update<Jobs>(p, [](Jobs& jobs) {
    core::store::Job j;
    j.id = "b1";
    jobs.push_back(j);
  });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(load_json<Jobs>(p).size(), 1u);
  auto bad = core::store::update<Jobs>(p, [](Jobs& jobs) -> core::AppResult<void> {
    jobs.clear();
    return core::AppError::invalid("Not found");
  });
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "Not found");
  EXPECT_EQ(load_json<Jobs>(p).size(), 1u);
}

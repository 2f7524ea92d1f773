#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/config_exchange.hpp"
#include "app/prefs.hpp"
#include "app/query_table.hpp"
#include "core/history.hpp"
#include "core/util/folders.hpp"
#include "modules/mod.hpp"
#include "app_folders.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using core::json;

namespace {

constexpr const char* kCxHook = "https://hooks.example.com/T0/SECRET";

struct ConfigExchange : zorq_test::AppFolders {
  fs::path home() const { return core::util::home_dir(); }
  fs::path config() const { return core::util::config_dir(); }
  fs::path out;

  void SetUp() override {
    AppFolders::SetUp();
    out = home() / fs::path(dir.path.filename().string() + "-out");
    fs::create_directories(out);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(out, ec);
    AppFolders::TearDown();
  }

  void save_hook(const std::string& url) {
    json rules = app::query("alerts.rules", json::object()).value()["data"];
    rules.erase("webhook_set");
    rules["webhook_url"] = url;
    auto r = app::query("alerts.save_rules", json{{"rules", rules}});
    ASSERT_TRUE(r.ok()) << r.error().message;
  }
  json export_bundle(bool secrets = false) {
    auto r = app::export_config(out.string(), secrets);
    EXPECT_TRUE(r.ok()) << r.error().message;
    return json::parse(zorq_test::read_file(r->value["data"]["path"].get<std::string>()));
  }
  // The configuration files and backup folders as they stand now.
  std::map<std::string, std::string> state() const {
    std::map<std::string, std::string> s;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(config(), ec))
      if (e.is_regular_file() && e.path().extension() == ".json") s[e.path().string()] = zorq_test::read_file(e.path());
    for (const auto& e : fs::recursive_directory_iterator(data() / "config-backups", ec)) s[e.path().string()] = "";
    return s;
  }
  core::AppResult<core::Envelope> import_value(const json& bundle) {
    zorq_test::write_file(out / "bundle.json", bundle.dump());
    return app::import_config((out / "bundle.json").string());
  }
};

TEST_F(ConfigExchange, ExportChoosesItsFolderByWhereItLeads) {
  fs::create_symlink("/etc", out / "to-etc");
  fs::create_symlink(out, home() / fs::path(out.filename().string() + "-link"));
  zorq_test::write_file(out / "plain", "x");
  struct Case {
    std::string dest;
    std::string message;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {(out / "to-etc").string(), "Choose a folder in your home or on removable media"},
      {(out / "missing").string(), "Choose a folder in your home or on removable media"},
      {(out / "plain").string(), "Choose a folder in your home or on removable media"},
      {"/etc", "Choose a folder in your home or on removable media"},
      {"relative/dir", "Invalid path: relative/dir"},
      {(out / "../x").string(), "Invalid path: " + (out / "../x").string()},
      {out.string(), ""},
      {(home() / fs::path(out.filename().string() + "-link")).string(), ""},
  };
  for (const auto& c : cases) {
    auto r = app::export_config(c.dest, false);
    if (c.message.empty()) {
      ASSERT_TRUE(r.ok()) << c.dest << ": " << r.error().message;
      const fs::path written = r->value["data"]["path"].get<std::string>();
      // Named by where the folder really is.
      EXPECT_EQ(written.parent_path(), fs::canonical(out)) << c.dest;
      EXPECT_TRUE(std::regex_match(written.filename().string(),
                                   std::regex(R"(zerlap-orvan-config-[0-9]{8}-[0-9]{6}\.json)")));
      struct stat st {};
      ASSERT_EQ(::stat(written.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << c.dest;
      // Nothing but the bundle is left in the chosen folder (no lock file).
      for (const auto& e : fs::directory_iterator(written.parent_path()))
        EXPECT_TRUE(e.path().extension() == ".json" || e.path().filename() == "plain" ||
                    e.path().filename() == "to-etc")
            << e.path();
    } else {
      ASSERT_FALSE(r.ok()) << c.dest;
      EXPECT_EQ(r.error().message, c.message) << c.dest;
    }
  }
  EXPECT_FALSE(fs::exists("/etc/zerlap-orvan-config-x"));
}

TEST_F(ConfigExchange, ExportCarriesReadableFilesAndMasksTheWebhookUnlessAsked) {
  EXPECT_EQ(export_bundle()["files"], json::object());  // fresh: nothing to carry
  save_hook(kCxHook);
  zorq_test::write_file(config() / "automations.json", "[ broken");
  zorq_test::write_file(config() / "appimages.json", "[\"\xff\"]");  // not UTF-8: left out
  zorq_test::write_file(config() / "api-keys.json", "[]");           // never part of it
  json b = export_bundle();
  EXPECT_EQ(b["format"], "zorq-config-v1");
  EXPECT_TRUE(b["exported"].is_string());
  EXPECT_EQ(b["files"]["alert-rules.json"]["webhook_url"], "https://hooks.example.com/\u2026");
  EXPECT_TRUE(b["files"]["automations.json"].is_null());
  EXPECT_FALSE(b["files"].contains("appimages.json"));
  EXPECT_FALSE(b["files"].contains("api-keys.json"));
  EXPECT_EQ(export_bundle(true)["files"]["alert-rules.json"]["webhook_url"], kCxHook);
}

// Secrets written inside an automation, a backup job or an alert rule are
// masked in an export without secrets, and carried when asked for.
TEST_F(ConfigExchange, ExportWithoutSecretsMasksThemInsideRecords) {
  const std::string chat = "https://hooks.slack.com/services/T0001/B0002/abcdefghijklmnopqrstuvwx";
  const std::string key = "kzt_" + std::string(48, 'c');
  json rule = {{"id", "a1"},
               {"name", "post to " + chat},
               {"enabled", true},
               {"trigger", {{"type", "schedule"}, {"schedule", "daily 03:00"}}},
               {"action", {{"type", "command"}, {"command", "deploy --token s3cretValue9 --url " + chat}}},
               {"created", "2026-01-01T00:00:00Z"}};
  json job = {{"id", "nightly"},
              {"name", "Nightly"},
              {"kind", "files"},
              {"engine", "restic"},
              {"sources", {"/srv"}},
              {"destination", "sftp://ann:hunter22@backup.example/repo"}};
  zorq_test::write_file(config() / "automations.json", json::array({rule}).dump());
  zorq_test::write_file(config() / "backup-jobs.json", json::array({job}).dump());
  save_hook(kCxHook);
  json rules = json::parse(zorq_test::read_file(config() / "alert-rules.json"));
  rules["email_to"] = "ops@example.com password: p4ssw0rdX " + key;
  zorq_test::write_file(config() / "alert-rules.json", rules.dump());

  const std::vector<std::string> secrets = {"abcdefghijklmnopqrstuvwx", "s3cretValue9", "hunter22", "p4ssw0rdX", key};
  const std::string masked = export_bundle()["files"].dump();
  for (const auto& secret : secrets) EXPECT_EQ(masked.find(secret), std::string::npos) << secret << " in " << masked;
  EXPECT_EQ(masked.find("SECRET"), std::string::npos) << masked;
  const json files = export_bundle()["files"];
  EXPECT_EQ(files["alert-rules.json"]["webhook_url"], "https://hooks.example.com/\u2026");
  EXPECT_EQ(files["automations.json"][0]["id"], "a1");
  EXPECT_EQ(files["backup-jobs.json"][0]["sources"], json({"/srv"}));

  const std::string full = export_bundle(true)["files"].dump();
  for (const auto& secret : secrets) EXPECT_NE(full.find(secret), std::string::npos) << secret;
}

TEST_F(ConfigExchange, ARoundTripRestoresSettingsAndKeepsTheStoredWebhook) {
  save_hook(kCxHook);
  ASSERT_TRUE(app::query("app.save_prefs", json{{"prefs", {{"theme", "dark"}}}}).ok());
  json bundle = export_bundle();
  ASSERT_TRUE(app::query("app.reset_prefs", json::object()).ok());
  const std::string reset = zorq_test::read_file(settings());
  bundle["files"]["api-keys.json"] = json::array();
  bundle["files"]["../x.json"] = json::array();

  auto r = import_value(bundle);
  ASSERT_TRUE(r.ok()) << r.error().message;
  const json data = r->value["data"];
  EXPECT_EQ(data["imported"], json({"alert-rules.json", "settings.json"}));
  EXPECT_EQ(app::load_prefs().theme, "dark");  // the cache was dropped
  const fs::path backup = data["previous_backed_up_to"].get<std::string>();
  EXPECT_EQ(zorq_test::read_file(backup / "settings.json"), reset);
  EXPECT_EQ(json::parse(zorq_test::read_file(config() / "alert-rules.json"))["webhook_url"], kCxHook);
  EXPECT_FALSE(fs::exists(config() / "api-keys.json"));
  EXPECT_FALSE(fs::exists(config().parent_path() / "x.json"));
  auto audit = core::history::audit_log().read_recent(1);
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]["event"], "config_imported");
  EXPECT_EQ(audit[0]["detail"]["files"], data["imported"]);

  // With no address stored, the masked view means none.
  std::error_code ec;
  fs::remove(config() / "alert-rules.json", ec);
  ASSERT_TRUE(import_value(bundle).ok());
  EXPECT_FALSE(json::parse(zorq_test::read_file(config() / "alert-rules.json")).contains("webhook_url"));
}

TEST_F(ConfigExchange, EveryFailingMemberRefusesTheWholeImport) {
  save_hook(kCxHook);
  ASSERT_TRUE(app::query("app.save_prefs", json{{"prefs", {{"theme", "dark"}}}}).ok());
  zorq_test::write_file(config() / "cleanup-exclusions.json", R"(["/home/x/keep"])");
  json good = export_bundle();
  const json rule = {{"id", "a1"},
                     {"name", "scan"},
                     {"trigger", {{"type", "schedule"}, {"schedule", "daily 03:00"}}},
                     {"action", {{"type", "storage_scan"}}}};
  auto with = [&](const std::string& name, json value) {
    json b = good;
    b["files"][name] = std::move(value);
    return b;
  };
  auto rule_with = [&](json action) {
    json r = rule;
    r["action"] = std::move(action);
    return json::array({r});
  };
  json settings = good["files"]["settings.json"];
  json bad_theme = settings;
  bad_theme["theme"] = "pink";
  json plain_hook = good["files"]["alert-rules.json"];
  plain_hook["webhook_url"] = "http://example.com/x";
  json newline_hook = plain_hook;
  newline_hook["webhook_url"] = std::string("https://h.example.com/x\nurl=evil");

  struct Case {
    const char* what;
    json bundle;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"plain http webhook", with("alert-rules.json", plain_hook),
       "alert-rules.json: Webhook URL must be https:// (or http://localhost for local relays)"},
      {"webhook with a new line", with("alert-rules.json", newline_hook),
       "alert-rules.json: Webhook URL must be https:// (or http://localhost for local relays)"},
      {"null rules", with("alert-rules.json", nullptr), "alert-rules.json: expected an object"},
      {"null exclusions", with("cleanup-exclusions.json", nullptr), "cleanup-exclusions.json: expected a list of paths"},
      {"relative exclusion", with("cleanup-exclusions.json", {"keep"}), "cleanup-exclusions.json: Invalid path: keep"},
      {"exclusion of another type", with("cleanup-exclusions.json", {"/a", 3}),
       "cleanup-exclusions.json: expected a list of paths"},
      {"unknown action", with("automations.json", rule_with({{"type", "rm"}})), "automations.json: Unknown action"},
      {"backup job missing", with("automations.json", rule_with({{"type", "backup"}, {"job_id", "nope"}})),
       "automations.json: Backup job not found"},
      {"null automations", with("automations.json", nullptr), "automations.json: expected a list"},
      {"null settings", with("settings.json", nullptr), "settings.json: expected an object"},
      {"settings out of range", with("settings.json", bad_theme), "settings.json: theme"},
      {"appimages not a list", with("appimages.json", json::object()), "appimages.json: expected a list"},
      {"backup job exclude like an option", with("backup-jobs.json", json::array({{{"id", "j1"}, {"excludes", {"-rf"}}}})),
       "backup-jobs.json: "},
      {"null backup jobs", with("backup-jobs.json", nullptr), "backup-jobs.json: expected a list"},
      {"later format", [&] { json b = good; b["format"] = "zorq-config-v2"; return b; }(),
       "Unrecognised configuration format"},
      {"no format", json{{"files", good["files"]}}, "Unrecognised configuration format"},
      {"an array", json::array({good}), "Unrecognised configuration format"},
  };
  const auto before = state();
  for (const auto& c : cases) {
    auto r = import_value(c.bundle);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput) << c.what;
    EXPECT_TRUE(r.error().message.starts_with(c.message)) << c.what << ": " << r.error().message;
    EXPECT_EQ(state(), before) << c.what;
  }
  zorq_test::write_file(out / "text.json", "not json");
  auto r = app::import_config((out / "text.json").string());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "Not a valid configuration export");
  EXPECT_FALSE(app::import_config((out / "missing.json").string()).ok());
  // Special files say what they are, at once, instead of an input/output error.
  const std::string fifo = (out / "pipe.json").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Special {
    std::string path, why;
  } specials[] = {
      {fifo, "a FIFO, not a regular file"},
      {"/dev/null", "a character device, not a regular file"},
      {out.string(), "a folder, not a regular file"},
  };
  for (const auto& sp : specials) {
    auto refused = app::import_config(sp.path);
    ASSERT_FALSE(refused.ok()) << sp.path;
    EXPECT_EQ(refused.error().code, core::ErrorCode::InvalidInput) << sp.path;
    EXPECT_EQ(refused.error().message, "Cannot import " + sp.path + ": " + sp.why);
  }
  EXPECT_EQ(state(), before);
}

TEST_F(ConfigExchange, ABackupActionMayNameAJobTheBundleCarries) {
  fs::create_directories(out / "src");
  fs::create_directories(out / "dst");
  json job = {{"id", "nightly"},
              {"name", "Nightly"},
              {"kind", "files"},
              {"engine", "tar"},
              {"sources", {(out / "src").string()}},
              {"destination", (out / "dst").string()}};
  json rule = {{"id", "a1"},
               {"name", "backup"},
               {"trigger", {{"type", "schedule"}, {"schedule", "daily 03:00"}}},
               {"action", {{"type", "backup"}, {"job_id", "nightly"}}}};
  json bundle = {{"format", "zorq-config-v1"},
                 {"files", {{"automations.json", {rule}}, {"backup-jobs.json", {job}}}}};
  auto r = import_value(bundle);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->value["data"]["imported"], json({"automations.json", "backup-jobs.json"}));
  // Written as it stands: the check's defaults are not added.
  EXPECT_EQ(json::parse(zorq_test::read_file(config() / "backup-jobs.json")), json::array({job}));

  bundle["files"].erase("backup-jobs.json");
  std::error_code ec;
  fs::remove(config() / "backup-jobs.json", ec);
  r = import_value(bundle);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "automations.json: Backup job not found");
}

TEST_F(ConfigExchange, FilesOfTheWrongTypeImportNothingButStillBackUpAndAudit) {
  auto r = import_value(json{{"format", "zorq-config-v1"}, {"files", "settings.json"}});
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->value["data"]["imported"], json::array());
  EXPECT_TRUE(fs::is_directory(r->value["data"]["previous_backed_up_to"].get<std::string>()));
  EXPECT_FALSE(fs::exists(settings()));
}

// Mutated bundles: any answer but a crash; a refusal changes nothing.
TEST_F(ConfigExchange, MutatedBundlesAreAnsweredAndRefusalsWriteNothing) {
  save_hook(kCxHook);
  zorq_test::write_file(config() / "cleanup-exclusions.json", R"(["/home/x/keep"])");
  zorq_test::write_file(config() / "appimages.json", R"([{"path":"/opt/a.AppImage"}])");
  const json good = export_bundle(true);
  const std::vector<json> values = {nullptr, 0, -1, 1e300, "", "-rf", "/", json::array(), json::object(),
                                    json::array({nullptr}), "\n", true};
  std::mt19937 rng(51);
  for (int i = 0; i < 200; ++i) {
    json b = good;
    auto& files = b["files"];
    std::vector<std::string> names;
    for (auto& [k, v] : files.items()) names.push_back(k);
    const std::string name = names[rng() % names.size()];
    json& member = files[name];
    const json& value = values[rng() % values.size()];
    if (member.is_object() && !member.empty()) {
      auto it = member.begin();
      std::advance(it, rng() % member.size());
      *it = value;
    } else if (member.is_array() && !member.empty()) {
      member[rng() % member.size()] = value;
    } else {
      member = value;
    }
    const auto before = state();
    auto r = import_value(b);
    if (!r) {
      EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput) << b.dump();
      EXPECT_EQ(state(), before) << b.dump();
    }
  }
}

}  // namespace

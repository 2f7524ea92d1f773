#include <gtest/gtest.h>

#include <random>
#include <set>

#include <nlohmann/json.hpp>

#include "core/store.hpp"
#include "core/util/time.hpp"
#include "modules/backup/jobs.hpp"
#include "modules/mod.hpp"
#include "support.hpp"
#include "support/fixtures.hpp"

namespace {

using core::json;
using core::store::Job;

Job bj_job(const json& patch) {
  json j = {{"id", ""},
            {"name", "Docs"},
            {"kind", "files"},
            {"engine", "rsync"},
            {"sources", {"/srv/data"}},
            {"destination", "/mnt/backup"}};
  j.merge_patch(patch);
  auto r = Job::deserialize_value(j);
  EXPECT_TRUE(r) << j.dump();
  return r ? *r : Job{};
}

backup::SaveContext bj_ctx(const std::filesystem::path& home) {
  return {home, [] { return true; }, [] { return std::vector<std::string>{"gdrive"}; }};
}

struct RefusalCase {
  json patch;
  const char* message;
};

TEST(BackupJobCheck, EachRuleRefusesWithItsText) {
  zorq_test::TempDir home;
  std::vector<Job> stored = {bj_job({{"id", "b1"}, {"name", "Photos"}, {"destination", "/mnt/shared"}}),
                             bj_job({{"id", "b2"}, {"name", "Repo"}, {"engine", "borg"}, {"destination", "/mnt/borg"}}),
                             bj_job({{"id", "b3"}, {"name", "Rest"}, {"engine", "restic"}, {"destination", "/mnt/r"}})};
  const std::string s300(300, 'x'), s301(301, 'x');
  const RefusalCase cases[] = {
      {{{"sources", json::array()}}, "Select at least one source folder"},
      {{{"kind", "mystery"}, {"sources", json::array()}}, "Select at least one source folder"},
      {{{"kind", "mystery"}}, "Unknown backup kind"},
      {{{"id", "b1 x"}}, "Invalid job id"},
      {{{"id", "--help"}}, nullptr},  // letters and "-" only: accepted
      {{{"id", std::string(65, 'a')}}, "Invalid job id"},
      {{{"name", "   "}}, "Name required (≤80 chars)"},
      {{{"name", std::string(81, 'a')}}, "Name required (≤80 chars)"},
      {{{"name", std::string(80, 'a')}}, nullptr},
      {{{"name", std::string("Pho\0tos", 7)}}, "The name cannot contain control characters"},
      {{{"name", "Photos\nERROR forged line"}}, "The name cannot contain control characters"},
      {{{"name", "Photos\x1b[31m"}}, "The name cannot contain control characters"},
      {{{"name", "Photos\t2"}}, "The name cannot contain control characters"},
      {{{"name", "Photos\x7f"}}, "The name cannot contain control characters"},
      {{{"name", "Fotos é ü"}}, nullptr},
      {{{"engine", "Rsync"}}, "Unknown engine"},
      {{{"mode", "sometimes"}}, "Unknown mode"},
      {{{"sources", {"relative/path"}}}, "Invalid path: relative/path"},
      {{{"sources", {"/"}}}, "The root folder cannot be an rsync source"},
      {{{"sources", {"/a/Documents", "/b/Documents/"}}}, "Two rsync sources end in the same name: Documents"},
      {{{"sources", {"/a/Documents", "/b/Documents"}}, {"engine", "tar"}}, nullptr},
      {{{"excludes", {"-rf"}}}, "Invalid exclude pattern"},
      {{{"excludes", {s301}}}, "Invalid exclude pattern"},
      {{{"excludes", {s300, ""}}}, nullptr},
      {{{"destination", "sftp:u@h:/p"}}, "Remote repositories need the restic or borg engine"},
      {{{"destination", "sftp:u@h:/p"}, {"engine", "borg"}}, "sftp: and rest: repositories need the restic engine"},
      {{{"destination", "rest:https://h/p"}, {"engine", "borg"}}, "sftp: and rest: repositories need the restic engine"},
      {{{"destination", "ssh://u@h:22/p"}, {"engine", "restic"}}, "ssh:// repositories need the borg engine"},
      {{{"destination", "ssh://u@h:22/~/p"}, {"engine", "borg"}}, nullptr},
      {{{"destination", "ssh://-oProxyCommand=x@h/p"}, {"engine", "borg"}}, "Invalid path: ssh://-oProxyCommand=x@h/p"},
      {{{"destination", "sftp:u@-h:/p"}, {"engine", "restic"}}, "Invalid path: sftp:u@-h:/p"},
      {{{"destination", "/srv/data"}}, "Destination cannot be inside a source folder"},
      {{{"destination", "/srv/data/backups"}}, "Destination cannot be inside a source folder"},
      {{{"destination", "/srv/database"}}, nullptr},
      {{{"destination", "rclone:gdrive:b"}, {"engine", "borg"}}, "Cloud destinations (rclone:) use the restic engine"},
      {{{"destination", "rclone:gdrive:b"}, {"engine", "tar"}}, "Remote repositories need the restic or borg engine"},
      {{{"destination", "rclone:other:b"}, {"engine", "restic"}},
       "rclone remote 'other' is not configured. Run 'rclone config' to add it first."},
      {{{"destination", "rclone:gdrive:b"}, {"engine", "restic"}}, nullptr},
      {{{"destination", "rclone:gdrive"}, {"engine", "restic"}}, "Invalid path: rclone:gdrive"},
      {{{"gpg_recipient", ""}}, "Invalid GPG recipient"},
      {{{"gpg_recipient", "abc"}}, "Invalid GPG recipient"},
      {{{"gpg_recipient", "Ann <ann@example.org>"}}, nullptr},
      {{{"schedule", "daily 25:00"}}, "time out of range"},
      {{{"schedule", ""}}, nullptr},
      {{{"name", "photos"}, {"destination", "/mnt/shared/"}}, "Another backup job already uses this destination with the name Photos"},
      {{{"name", "Photos"}, {"destination", "/mnt/shared"}, {"engine", "tar"}},
       "Another backup job already uses this destination with the name Photos"},
      {{{"id", "b1"}, {"name", "Photos"}, {"destination", "/mnt/shared"}}, nullptr},  // the job itself
      {{{"name", "Repo"}, {"destination", "/mnt/borg"}, {"engine", "borg"}},
       "Another backup job already uses this destination with the name Repo"},
      {{{"name", "Repo"}, {"destination", "/mnt/borg"}, {"engine", "restic"}}, nullptr},
      {{{"name", "Rest"}, {"destination", "/mnt/r"}, {"engine", "restic"}}, nullptr},
  };
  for (const auto& c : cases) {
    auto r = backup::check_job(bj_job(c.patch), stored, bj_ctx(home.path));
    if (!c.message) {
      EXPECT_TRUE(r) << c.patch.dump() << ": " << r.error().message;
      continue;
    }
    ASSERT_FALSE(r) << c.patch.dump();
    EXPECT_EQ(r.error().message, c.message) << c.patch.dump();
  }
}

TEST(BackupJobCheck, KindDefaultsAndFilledFields) {
  zorq_test::TempDir home;
  zorq_test::write_file(home.path / ".bashrc", "");
  zorq_test::write_file(home.path / ".ssh/config", "");
  const auto ctx = bj_ctx(home.path);

  auto h = backup::check_job(bj_job({{"kind", "home"}, {"sources", json::array()}}), {}, ctx);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->sources, std::vector<std::string>{home.path.string()});
  EXPECT_EQ(h->excludes, (std::vector<std::string>{".cache", ".local/share/Trash", "snap/*/common/.cache",
                                                    ".var/app/*/cache", "node_modules", "target"}));
  EXPECT_TRUE(h->id.starts_with("b") && h->id.size() > 1);
  EXPECT_FALSE(h->created.empty());
  auto h1 = backup::check_job(bj_job({{"kind", "home"}, {"sources", json::array()}, {"excludes", {"x"}}}), {}, ctx);
  EXPECT_EQ(h1->excludes, std::vector<std::string>{"x"});

  auto c = backup::check_job(bj_job({{"kind", "config"}, {"sources", json::array()}}), {}, ctx);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->sources, (std::vector<std::string>{(home.path / ".bashrc").string(), (home.path / ".ssh/config").string()}));

  auto a = backup::check_job(bj_job({{"kind", "app_list"}, {"engine", "tar"}, {"sources", {"/x", "/y"}}}), {}, ctx);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->engine, "rsync");
  EXPECT_TRUE(a->sources.empty());

  // An edit without "created" keeps the stored one.
  std::vector<Job> stored = {bj_job({{"id", "b7"}, {"created", "2025-01-01T00:00:00+00:00"}})};
  auto e = backup::check_job(bj_job({{"id", "b7"}}), stored, ctx);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->created, "2025-01-01T00:00:00+00:00");

  // A new job never takes an id already stored, whatever the clock reads.
  std::vector<Job> near;
  const int64_t ms = core::util::now_ms_system();
  for (int64_t i = 0; i < 5000; ++i) {
    const std::string n = std::to_string(i);
    near.push_back(bj_job({{"id", "b" + std::to_string(ms + i)}, {"name", "N" + n}, {"destination", "/mnt/n" + n}}));
  }
  auto fresh = backup::check_job(bj_job(json::object()), near, ctx);
  ASSERT_TRUE(fresh) << fresh.error().message;
  for (const auto& j : near) ASSERT_NE(fresh->id, j.id);
}

using BackupJobStore = backup_test::Folders;

TEST_F(BackupJobStore, JobsSavedBackToBackAreAllKept) {
  std::set<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    auto saved = backup::save_job(core::host(), json{{"job", {{"name", "J" + std::to_string(i)}, {"kind", "files"}, {"engine", "rsync"},
                                                {"sources", {"/srv"}}, {"destination", (dir.path / "dst").string()}}}});
    ASSERT_TRUE(saved) << saved.error().message;
    ids.insert(saved->value["data"]["id"].get<std::string>());
  }
  EXPECT_EQ(ids.size(), 20u);
  EXPECT_EQ(backup::jobs(core::host()).value["data"].size(), 20u);
}

TEST_F(BackupJobStore, SaveListsAndDeletes) {
  json docs = {{"name", "Docs"}, {"kind", "files"}, {"engine", "rsync"}, {"sources", {"/usr/share/doc"}},
               {"destination", (dir.path / "dst").string()}};
  auto saved = backup::save_job(core::host(), json{{"job", docs}});
  ASSERT_TRUE(saved) << saved.error().message;
  const json job = saved->value["data"];
  const std::string id = job["id"];
  EXPECT_TRUE(id.size() > 1 && id[0] == 'b' && id.find_first_not_of("0123456789", 1) == std::string::npos);

  // The file holds every field in record order.
  json file = json::parse(zorq_test::read_file(backup::jobs_path()));
  ASSERT_EQ(file.size(), 1u);
  auto ordered = nlohmann::ordered_json::parse(zorq_test::read_file(backup::jobs_path()));
  std::string keys;
  for (auto& [k, v] : ordered[0].items()) keys += (keys.empty() ? "" : ",") + k;
  EXPECT_EQ(keys, "id,name,kind,engine,sources,excludes,destination,mode,compression,gpg_recipient,schedule,"
                  "retention,enabled,created");

  auto rows = backup::jobs(core::host()).value["data"];
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["category"], "File backup");
  EXPECT_TRUE(rows[0]["last_run"].is_null());
  EXPECT_EQ(rows[0]["dest_available"], false);

  // A refused save leaves the file byte for byte.
  const std::string before = zorq_test::read_file(backup::jobs_path());
  json bad = docs;
  bad["destination"] = "/usr/share/doc";
  auto refused = backup::save_job(core::host(), json{{"job", bad}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Destination cannot be inside a source folder");
  EXPECT_EQ(zorq_test::read_file(backup::jobs_path()), before);

  EXPECT_EQ(backup::find_job(id)->name, "Docs");
  EXPECT_EQ(backup::find_job("b1 x").error().message, "Backup job not found");
  auto del = backup::delete_job(id);
  ASSERT_TRUE(del);
  EXPECT_EQ(del->value["data"]["deleted"], id);
  EXPECT_EQ(backup::delete_job(id).error().message, "Not found");
}

TEST_F(BackupJobStore, RandomisedBadJobsGetExactTextsAndChangeNothing) {
  auto first = backup::save_job(core::host(), json{{"job", {{"name", "Keep"}, {"kind", "files"}, {"engine", "tar"},
                                              {"sources", {"/srv"}}, {"destination", "/mnt/k"}}}});
  ASSERT_TRUE(first);
  const std::string before = zorq_test::read_file(backup::jobs_path());
  std::mt19937 rng(45);
  const std::string nul("a\0b", 3);
  const std::vector<std::pair<json, std::string>> faults = {
      {{{"name", std::string(10'000, 'n')}}, "Name required (≤80 chars)"},
      {{{"sources", {"/srv/" + nul}}}, "Invalid path: /srv/" + nul},
      {{{"excludes", {"--delete"}}}, "Invalid exclude pattern"},
      {{{"excludes", {"x" + nul}}}, "Invalid exclude pattern"},
      {{{"id", "b1;rm"}}, "Invalid job id"},
      {{{"id", nul}}, "Invalid job id"},
      {{{"destination", "ssh://u@-x/p"}, {"engine", "borg"}}, "Invalid path: ssh://u@-x/p"},
      // The refusal quotes the value without the password in it.
      {{{"destination", "rest:https://backup:PASSWORD@host/repo"}, {"engine", "restic"}},
       "Invalid path: rest:https://[REDACTED]@host/repo"},
      {{{"destination", "/" + std::string(10'000, 'd')}, {"sources", {"/" + std::string(10'000, 'd')}}},
       "Destination cannot be inside a source folder"},
      {{{"schedule", "every " + nul}}, "interval"},
  };
  for (int round = 0; round < 200; ++round) {
    const auto& [patch, message] = faults[rng() % faults.size()];
    json job = {{"name", "R"}, {"kind", "files"}, {"engine", "borg"}, {"sources", {"/srv"}}, {"destination", "/mnt/r"}};
    job.merge_patch(patch);
    auto r = backup::save_job(core::host(), json{{"job", job}});
    ASSERT_FALSE(r) << patch.dump(-1, ' ', false, json::error_handler_t::replace);
    EXPECT_EQ(r.error().message, message);
  }
  // Wrong types and shapes are refused by the reader.
  for (const json& bad : {json(nullptr), json("job"), json{{"name", 5}}, json{{"name", "x"}},
                          json::array({"b9", "n", "files", "rsync", {"/srv"}, json::array(), "/mnt", "full", false,
                                       nullptr, nullptr, {{"keep_last", 1}}, true, "", "extra"})}) {
    auto r = backup::save_job(core::host(), json{{"job", bad}});
    ASSERT_FALSE(r) << bad.dump();
    EXPECT_TRUE(r.error().message.starts_with("Invalid job: ")) << r.error().message;
  }
  EXPECT_EQ(zorq_test::read_file(backup::jobs_path()), before);

  // The array form of a record is accepted.
  auto arr = backup::save_job(core::host(), json{{"job", json::array({"b9", "Arr", "files", "rsync", {"/srv"}, json::array(), "/mnt/a",
                                                        "full", false, nullptr, nullptr, {{"keep_last", 1}}, true, ""})}});
  ASSERT_TRUE(arr) << arr.error().message;
  EXPECT_EQ(arr->value["data"]["mode"], "full");
}

}  // namespace

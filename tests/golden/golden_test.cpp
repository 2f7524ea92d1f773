// Every query of the table over the fixture machine (tests/fixtures/machine),
// its reply compared with the stored one in tests/golden/<query>.json.
// ZORQ_GOLDEN_UPDATE=1 (`make golden`) writes the stored replies instead, so
// a change of any reader shows as a change of its file in review.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/query_table.hpp"
#include "core/host.hpp"
#include "core/net/http.hpp"
#include "support/fixtures.hpp"
#include "support/host.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// The fixture machine's clock: 2026-01-01 12:00:00 UTC, standing still.
constexpr int64_t kFixtureWallMs = 1'767'268'800'000;
constexpr int64_t kFixtureMonoMs = 86'400'000;

// Arguments for the queries that take some, real ones, so the stored reply
// is the query's answer rather than its refusal; "$HOME" is the fixture
// user's home folder, "$DEST" an empty folder of the test's own.
struct Asked {
  std::string_view query;
  std::string_view args;
};
constexpr Asked kArguments[] = {
    {"containers.inspect", R"({"id": "web"})"},
    {"containers.logs", R"({"id": "web", "lines": 10})"},
    {"virt.vm_details", R"({"name": "vm1"})"},
    {"users.details", R"({"name": "ann"})"},
    {"users.ownership", R"({"path": "$HOME"})"},
    {"services.details", R"({"unit": "ssh.service"})"},
    {"services.deps", R"({"unit": "ssh.service"})"},
    {"services.logs", R"({"unit": "ssh.service", "lines": 20})"},
    {"metrics.history", R"({"range": "1h"})"},
    {"performance.compare", R"({"from": "now", "to": "now"})"},
    {"network.lookup", R"({"host": "example.org"})"},
    {"updates.changelog", R"({"package": "bash"})"},
    {"files.list", R"({"path": "$HOME"})"},
    {"files.props", R"({"path": "$HOME/notes.txt"})"},
    {"files.checksum", R"({"path": "$HOME/notes.txt"})"},
    {"files.compare", R"({"a": "$HOME/notes.txt", "b": "$HOME/Documents/table.csv"})"},
    {"files.preview", R"({"path": "$HOME/Documents/table.csv"})"},
    {"files.search", R"({"path": "$HOME", "name": "notes"})"},
    {"files.types", R"({"path": "$HOME"})"},
    {"files.compare_dirs", R"({"a": "$HOME", "b": "$HOME/Documents"})"},
    {"logs.query", R"({"source": "boot", "lines": 20})"},
    {"storage.empty", R"({"path": "$HOME"})"},
    {"storage.old", R"({"path": "$HOME", "days": 0, "min_mb": 0})"},
    {"storage.analyze", R"({"path": "$HOME"})"},
    {"storage.duplicates", R"({"path": "$HOME", "min_kb": 0})"},
    {"storage.smart", R"({"device": "/dev/sda"})"},
    {"drivers.module_info", R"({"name": "e1000e"})"},
    {"cleanup.items", R"({"category": "thumbnails"})"},
    {"backup.snapshots", R"({"id": "none"})"},
    {"devtools.projects", R"({"path": "$HOME"})"},
    {"software.snap_connections", R"({"name": "firefox"})"},
    {"software.flatpak_permissions", R"({"app": "org.example.App"})"},
    {"software.search", R"({"q": "curl"})"},
    {"software.details", R"({"name": "bash"})"},
    {"reports.generate", R"({"kind": "weekly"})"},
    {"reports.export", R"({"kind": "weekly", "format": "json", "dest": "$DEST"})"},
    {"processes.details", R"({"pid": 1500})"},
    {"storage.compare", R"({"path": "$HOME"})"},
    {"storage.largest", R"({"path": "$HOME"})"},
    {"storage.snapshot", R"({"path": "$HOME"})"},
    {"files.archive_list", R"({"path": "$HOME/Documents/letters.tar"})"},
    {"files.archive_test", R"({"path": "$HOME/Documents/letters.tar"})"},
    {"network.ping", R"({"host": "example.org", "count": 2})"},
    {"network.trace", R"({"host": "example.org"})"},
    {"performance.mark", R"({"label": "after the upgrade"})"},
    {"settings.config_compare", R"({"a": "current", "b": "current"})"},
    {"logs.read_app_log", R"({"path": "$HOME/.xsession-errors"})"},
    {"app.save_prefs", R"({"prefs": {"theme": "dark"}})"},
    {"app.export_config", R"({"dest": "$DEST"})"},
    {"app.import_config", R"({"path": "$HOME/Documents/settings.json"})"},
    {"app.bug_report", R"({"dest": "$DEST", "description": "The window stays blank"})"},
    {"api.create_key", R"({"name": "deploy"})"},
    {"alerts.save_rules",
     R"({"rules": {"battery_health_pct": 70.0, "battery_low_pct": 15.0, "categories": {"automation": true,
         "backup": true, "battery": true, "cpu": true, "data_usage": true, "disk_health": true, "hardware": true,
         "maintenance": true, "memory": true, "network": true, "operations": true, "security": true,
         "services": true, "storage": true, "system": true, "temperature": false, "updates": true},
         "cooldown_minutes": 30, "cpu_high_pct": 85.0, "cpu_sustain_secs": 120, "data_daily_gb": null,
         "desktop": true, "disk_free_pct": 10.0, "email_to": null, "escalate_after_hours": 24, "mem_high_pct": 90.0,
         "quiet_end": "07:00", "quiet_start": "22:00", "temp_high_c": 88.0, "webhook_min": null,
         "webhook_url": null}})"},
    {"automation.save",
     R"({"automation": {"id": "", "name": "Nightly check", "trigger": {"type": "schedule", "schedule": "daily 03:00"},
         "action": {"type": "notify", "message": "Time to look at the machine"}}})"},
    {"backup.save_job",
     R"({"job": {"name": "Documents", "kind": "files", "engine": "rsync", "sources": ["$HOME/Documents"],
         "destination": "$DEST"}})"},
    {"cleanup.set_exclusions", R"({"paths": ["$HOME/Downloads"]})"},
    {"automation.approve", R"({"id": "nightly-check", "approve": false})"},
    {"automation.delete", R"({"id": "nightly-check"})"},
    {"automation.toggle", R"({"id": "nightly-check", "enabled": false})"},
};

// Queries left out, each for its reason.
constexpr std::string_view kLeftOut[] = {
    // Time the machine the test runs on: their figures are its speed.
    "performance.benchmark_cpu",
    "performance.benchmark_mem",
    // Sound goes out of the speakers.
    "peripherals.speaker_test",
    // Starts the automation as a task of the process, on the machine the
    // test runs on.
    "automation.run_now",
};

// Queries whose stored reply is a failure, each because that failure is what
// the fixture machine shows about it: every other query must answer.
struct Failing {
  std::string_view query;
  std::string_view why;
};
constexpr Failing kFailing[] = {
#include "golden/failing.inc"
};

// The reason a reply gives for failing, or nothing when it answered.
std::optional<std::string> failure_of(const json& reply) {
  if (auto e = reply.find("error"); e != reply.end()) return e->dump();
  auto a = reply.find("_availability");
  if (a == reply.end() || !a->is_object()) return std::nullopt;
  const std::string status = a->value("status", "");
  if (status == "available" || status == "partial") return std::nullopt;
  return a->dump();
}

// What a reply takes from the run itself rather than from the fixture
// machine: the answering process, the build, the file system the test's
// copies are made on. Written "<varies>" in the stored reply and in the one
// compared, each with its reason; anything a reader could take from its host
// belongs there instead. "*" stands for any member or element.
struct Varies {
  std::string_view query;
  std::string_view where;
};
constexpr Varies kVaries[] = {
#include "golden/varies.inc"
};

void mask(json& v, std::span<const std::string> pieces) {
  if (pieces.empty()) {
    v = "<varies>";
    return;
  }
  const std::string& p = pieces.front();
  if (v.is_object()) {
    if (p == "*") {
      for (auto& [k, e] : v.items()) mask(e, pieces.subspan(1));
    } else if (auto it = v.find(p); it != v.end()) {
      mask(*it, pieces.subspan(1));
    }
  } else if (v.is_array()) {
    for (size_t i = 0; i < v.size(); ++i)
      if (p == "*" || p == std::to_string(i)) mask(v[i], pieces.subspan(1));
  }
}

json masked(std::string_view query, json v) {
  for (const Varies& m : kVaries) {
    if (m.query != query) continue;
    std::vector<std::string> pieces;
    std::string_view w = m.where;
    while (!w.empty()) {
      w.remove_prefix(1);  // the "/"
      const size_t cut = w.find('/');
      pieces.emplace_back(w.substr(0, cut));
      w = cut == std::string_view::npos ? std::string_view() : w.substr(cut);
    }
    mask(v, pieces);
  }
  return v;
}

std::string args_text(std::string_view query) {
  for (const Asked& a : kArguments)
    if (a.query == query) return std::string(a.args);
  return "{}";
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
}

// The folders of this run written as names, so the reply reads the same in
// every run and clone; the temporary folder only where it is the whole text,
// as its name ("/tmp") is part of others.
json normalized(const json& v, const std::vector<std::pair<std::string, std::string>>& names) {
  if (v.is_string()) {
    std::string s = v.get<std::string>();
    if (s == fs::path(std::getenv("HOME")).parent_path().string()) return "$TMP";
    for (const auto& [from, to] : names) replace_all(s, from, to);
    return s;
  }
  if (v.is_array()) {
    json out = json::array();
    for (const auto& e : v) out.push_back(normalized(e, names));
    return out;
  }
  if (v.is_object()) {
    json out = json::object();
    for (const auto& [k, e] : v.items()) out[k] = normalized(e, names);
    return out;
  }
  return v;
}

// Each difference as "path: stored -> now", at most `limit` of them.
void differences(const json& want, const json& got, const std::string& at, std::vector<std::string>& out,
                 size_t limit) {
  if (out.size() >= limit || want == got) return;
  if (want.is_object() && got.is_object()) {
    for (const auto& [k, w] : want.items()) {
      auto g = got.find(k);
      if (g == got.end())
        out.push_back(fmt::format("{}/{}: {} -> (gone)", at, k, w.dump()));
      else
        differences(w, *g, at + "/" + k, out, limit);
      if (out.size() >= limit) return;
    }
    for (const auto& [k, g] : got.items())
      if (!want.contains(k) && out.size() < limit) out.push_back(fmt::format("{}/{}: (new) -> {}", at, k, g.dump()));
    return;
  }
  if (want.is_array() && got.is_array()) {
    const size_t n = std::max(want.size(), got.size());
    for (size_t i = 0; i < n && out.size() < limit; ++i) {
      const std::string here = fmt::format("{}/{}", at, i);
      if (i >= want.size())
        out.push_back(fmt::format("{}: (new) -> {}", here, got[i].dump()));
      else if (i >= got.size())
        out.push_back(fmt::format("{}: {} -> (gone)", here, want[i].dump()));
      else
        differences(want[i], got[i], here, out, limit);
    }
    return;
  }
  out.push_back(fmt::format("{}: {} -> {}", at.empty() ? "/" : at, want.dump(), got.dump()));
}

std::vector<std::string> every_query() {
  std::vector<std::string> names;
  for (const auto* row : app::table().rows())
    if (std::find(std::begin(kLeftOut), std::end(kLeftOut), row->name) == std::end(kLeftOut))
      names.emplace_back(row->name);
  return names;
}

class Every : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    const char* update = std::getenv("ZORQ_GOLDEN_UPDATE");
    update_ = update && std::string_view(update) == "1";
    // libc turns the fixture's clock into local time in this process's zone.
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // A copy of the machine, so its files carry the fixture's times rather
    // than the checkout's, and nothing a query does reaches the sources.
    machine_ = copy_.path / "machine";
    fs::copy(zorq_test::fixture("machine"), machine_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    host_ = zorq_test::tools_host({machine_ / "tools"}, machine_ / "root");
    host_.wall_ms = [] { return kFixtureWallMs; };
    host_.mono_ms = [] { return kFixtureMonoMs; };
    host_.fetcher = [](const core::net::Request&) {
      core::net::Reply r;
      r.failure = core::net::Failure::Unavailable;
      r.error = "no network on the fixture machine";
      return r;
    };
    host_.fetch_available = [] { return false; };
    // Each query over its own home, configuration and data folders: what one
    // query writes there (a notification, a folder of the program's own) is
    // never what the next one reads, whatever the order and the process.
    home_ = copy_.path / "home";
    fs::create_directories(home_);
    folders_.emplace_back(std::make_unique<zorq_test::ScopedEnv>("HOME", home_.c_str()));
    folders_.emplace_back(
        std::make_unique<zorq_test::ScopedEnv>("ZORQ_CONFIG_DIR", (home_ / ".config/zerlap-orvan").c_str()));
    folders_.emplace_back(
        std::make_unique<zorq_test::ScopedEnv>("ZORQ_DATA_DIR", (home_ / ".local/share/zerlap-orvan").c_str()));
    // Ann asks, from her session, whoever runs the test and with whatever
    // environment: readers of variables, PATH and "you" see the same in
    // every run. The program's own folders are the test's.
    host_.account = core::Host::Account{1000, "ann", home_};
    host_.environment = core::Host::Environment{
        {"HOME", home_.string()},
        {"PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"},
        {"SHELL", "/bin/bash"},
        {"LANG", "C.UTF-8"},
        {"TZ", "UTC"},
    };
    for (const char* name : {"ZORQ_CONFIG_DIR", "ZORQ_DATA_DIR"})
      if (const char* v = std::getenv(name)) (*host_.environment)[name] = v;
    fs::copy(machine_ / "home/ann", home_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    dest_ = home_ / "out";
    fs::create_directories(dest_);
    // Written and last read when the fixture machine's clock says. Listed
    // first: reading a folder would make it read again now.
    std::vector<fs::path> copied{home_, machine_};
    for (const fs::path& top : {home_, machine_})
      for (const auto& e : fs::recursive_directory_iterator(top)) copied.push_back(e.path());
    // Modes as git keeps them (the exec bit alone), not as the checkout's
    // umask left them: 002 on many desktops would make every file group-writable.
    for (const auto& p : std::span(copied).subspan(2)) {  // the folders they went to are the test's
      const fs::file_status st = fs::symlink_status(p);
      if (fs::is_directory(st) || (fs::is_regular_file(st) && (st.permissions() & fs::perms::owner_exec) != fs::perms::none))
        fs::permissions(p, static_cast<fs::perms>(0755));
      else if (fs::is_regular_file(st))
        fs::permissions(p, static_cast<fs::perms>(0644));
    }
    const struct timespec at = {kFixtureWallMs / 1000, 0};
    const struct timespec both[2] = {at, at};
    for (const auto& p : copied)
      ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), both, AT_SYMLINK_NOFOLLOW), 0) << p;
  }

  zorq_test::TempDir copy_;
  std::vector<std::unique_ptr<zorq_test::ScopedEnv>> folders_;
  bool update_ = false;
  fs::path machine_, home_, dest_;
  core::Host host_;
};

TEST_P(Every, Query) {
  const std::string& name = GetParam();
  std::string text = args_text(name);
  replace_all(text, "$HOME", home_.string());
  replace_all(text, "$DEST", dest_.string());
  auto r = app::query(host_, name, json::parse(text));
  json reply = r ? *r : json{{"error", r.error().to_json()}};
  const std::string build = fs::path(zorq_test::program()).parent_path().string();
  reply = masked(name, normalized(reply, {{machine_.string(), "$MACHINE"}, {home_.string(), "$HOME"}, {build, "$BUILD"}}));

  // A fixture tool asked what it has no answer for fails with 64: the reply
  // would pin the fixture's gap, not the reader's behaviour.
  const std::string text_of_reply = reply.dump();
  for (std::string_view gap : {"no answer for", "exited with code 64"})
    EXPECT_EQ(text_of_reply.find(gap), std::string::npos)
        << name << " asked a fixture tool something it has no answer for (tests/fixtures/machine/answer): "
        << text_of_reply.substr(0, 400);
  const auto failure = failure_of(reply);
  const bool kept = std::any_of(std::begin(kFailing), std::end(kFailing), [&](const Failing& f) { return f.query == name; });
  if (failure && !kept)
    ADD_FAILURE() << name << " fails on the fixture machine: " << *failure
                  << "\n  give the machine what the query reads, or list it in golden/failing.inc with why that "
                     "failure is the behaviour under test";
  if (!failure && kept) ADD_FAILURE() << name << " answers now: take it out of golden/failing.inc";

  const fs::path stored = zorq_test::tests_file(fmt::format("golden/{}.json", name));
  if (update_) {
    zorq_test::write_file(stored, reply.dump(2) + "\n");
    return;
  }
  ASSERT_TRUE(fs::exists(stored)) << stored << " is missing: `make golden` writes it";
  const json want = masked(name, json::parse(zorq_test::read_file(stored)));
  std::vector<std::string> found;
  differences(want, reply, "", found, 20);
  std::string listed;
  for (const auto& d : found) listed += "\n  " + d;
  EXPECT_TRUE(found.empty()) << name << " answers otherwise than " << stored.filename().string()
                             << " (`make golden` rewrites it):" << listed;
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
  std::string s = info.param;
  std::replace(s.begin(), s.end(), '.', '_');
  return s;
}

INSTANTIATE_TEST_SUITE_P(golden, Every, testing::ValuesIn(every_query()), test_name);

// Where `v` leaves its declared shape (scripts/reply-shapes), one line each.
void shape_faults(const json& v, const json& shape, const std::string& at, std::vector<std::string>& out) {
  const std::string here = at.empty() ? "/" : at;
  // A masked value stands for whatever the machine gave: it fits any shape.
  if (v.is_string() && v.get_ref<const std::string&>() == "<varies>") return;
  if (shape.is_string()) {
    const std::string& t = shape.get_ref<const std::string&>();
    const bool fits = t == "unknown" || (t == "null" && v.is_null()) || (t == "boolean" && v.is_boolean()) ||
                      (t == "number" && v.is_number()) || (t == "string" && v.is_string());
    if (!fits) out.push_back(fmt::format("{}: {} where the shape says {}", here, v.type_name(), t));
    return;
  }
  if (auto any = shape.find("anyOf"); any != shape.end()) {
    for (const json& s : *any) {
      std::vector<std::string> none;
      shape_faults(v, s, at, none);
      if (none.empty()) return;
    }
    out.push_back(fmt::format("{}: {} fits none of {}", here, v.dump().substr(0, 80), any->dump().substr(0, 160)));
    return;
  }
  if (auto element = shape.find("array"); element != shape.end()) {
    if (!v.is_array()) return out.push_back(fmt::format("{}: {} where the shape says array", here, v.type_name()));
    for (size_t i = 0; i < v.size(); ++i) shape_faults(v[i], *element, fmt::format("{}/{}", at, i), out);
    return;
  }
  if (auto value = shape.find("map"); value != shape.end()) {
    if (!v.is_object()) return out.push_back(fmt::format("{}: {} where the shape says object", here, v.type_name()));
    for (const auto& [k, e] : v.items()) shape_faults(e, *value, at + "/" + k, out);
    return;
  }
  if (!v.is_object()) return out.push_back(fmt::format("{}: {} where the shape says object", here, v.type_name()));
  const json& members = shape.at("object");
  const json& optional = shape.at("optional");
  for (const auto& [k, s] : members.items()) {
    auto it = v.find(k);
    if (it != v.end())
      shape_faults(*it, s, at + "/" + k, out);
    else if (std::find(optional.begin(), optional.end(), k) == optional.end())
      out.push_back(fmt::format("{}/{}: missing", at, k));
  }
  for (const auto& [k, e] : v.items())
    if (!members.contains(k)) out.push_back(fmt::format("{}/{}: not in the shape", at, k));
}

// Every stored reply has the shape declared for its query, from which the
// front end's reply types are written: a reply that changes shape is
// declared again (scripts/reply-shapes) and the pages meet the new types.
TEST(golden, StoredRepliesMatchTheirShapes) {
  const json shapes = json::parse(zorq_test::read_file(zorq_test::tests_file("golden/shapes.json")));
  for (const auto& name : every_query()) {
    const fs::path stored = zorq_test::tests_file(fmt::format("golden/{}.json", name));
    if (!fs::exists(stored)) continue;  // the query's own test says so
    auto shape = shapes.find(name);
    if (shape == shapes.end()) {
      ADD_FAILURE() << name << " has no declared shape: scripts/reply-shapes declares it";
      continue;
    }
    std::vector<std::string> faults;
    shape_faults(json::parse(zorq_test::read_file(stored)), *shape, "", faults);
    std::string listed;
    for (size_t i = 0; i < faults.size() && i < 20; ++i) listed += "\n  " + faults[i];
    EXPECT_TRUE(faults.empty()) << stored.filename().string() << " no longer has the shape declared for " << name
                                << " (scripts/reply-shapes):" << listed;
  }
}

// Every stored reply belongs to a query still in the table.
TEST(golden, NoStoredReplyWithoutItsQuery) {
  const auto names = every_query();
  for (const auto& e : fs::directory_iterator(zorq_test::tests_file("golden"))) {
    if (e.path().extension() != ".json" || e.path().stem() == "shapes") continue;
    const std::string q = e.path().stem().string();
    EXPECT_NE(std::find(names.begin(), names.end(), q), names.end()) << e.path().filename() << " has no query";
  }
}

}  // namespace

// The containers module against a fake engine on a socket in a temporary
// folder, and a fake podman.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fake_tools.hpp"
#include "modules/containers/engine.hpp"
#include "support/fake_engine.hpp"
#include "support/fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using core::ErrorCode;
using nlohmann::json;
using zorq_test::FakeEngine;

TEST(ContainersEngine, StatusDecidesAndTheEngineMessageIsShown) {
  struct Case {
    int status;
    std::string body;
    std::optional<json> value;  // nothing: an error
    ErrorCode code = ErrorCode::CommandFailed;
    std::string message = "";
  } cases[] = {
      {200, R"({"Id":"a"})", json{{"Id", "a"}}},
      {204, "", json()},
      {200, "not json", json()},
      {200, "  \n", json()},
      {399, "[1]", json{1}},
      {400, "", std::nullopt, ErrorCode::CommandFailed, "Docker: request failed"},
      {409, R"({"message":"container is running"})", std::nullopt, ErrorCode::CommandFailed,
       "Docker: container is running"},
      {500, "<html>", std::nullopt, ErrorCode::CommandFailed, "Docker: request failed"},
      {500, R"({"message":42})", std::nullopt, ErrorCode::CommandFailed, "Docker: request failed"},
      {404, R"({"message":"No such container: web"})", std::nullopt, ErrorCode::NotFound,
       "Docker: No such container: web"},
      {404, "", std::nullopt, ErrorCode::NotFound, "Docker: request failed"},
  };
  for (const auto& c : cases) {
    auto r = containers::engine_reply(c.status, c.body);
    ASSERT_EQ(r.ok(), c.value.has_value()) << c.status << " " << c.body;
    if (c.value) {
      EXPECT_EQ(*r, *c.value) << c.status;
      continue;
    }
    EXPECT_EQ(r.error().code, c.code) << c.status;
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_FALSE(r.error().detail);
    EXPECT_EQ(containers::engine_says_missing(r.error()), c.status == 404);
  }
}

// The queries' engine is the one of the machine they answer for: its
// /var/run/docker.sock under the host's root, named as that machine names it.
TEST(ContainersEngine, TheHostsOwnSocket) {
  zorq_test::TempDir root;
  fs::create_directories(root.path / "var/run");
  core::Host host;
  host.root = root.path;
  const containers::Engine engine = containers::engine_of(host);
  auto none = containers::engine_request("GET", "/version", engine);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().code, ErrorCode::NotAvailable);
  EXPECT_EQ(none.error().message, "Cannot connect to /var/run/docker.sock: No such file or directory");
  FakeEngine fake(root.path / "var/run/docker.sock", {{"GET /version", {200, R"({"Version":"fixture"})"}}});
  ASSERT_TRUE(fake.listening());
  auto r = containers::engine_request("GET", "/version", engine);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, (json{{"Version", "fixture"}}));
}

TEST(ContainersEngine, OnlyTheEnginesOwnAnswerSaysMissing) {
  zorq_test::TempDir tmp;
  const std::string sock = (tmp.path / "docker.sock").string();
  {
    FakeEngine engine(sock, {{"GET /volumes/gone", {404, R"({"message":"get gone: no such volume"})"}},
                             {"GET /volumes/broken", {500, R"({"message":"boom"})"}},
                             {"GET /volumes/cut", {0, "", true}},
                             {"DELETE /containers/web?v=false", {204, ""}}});
    ASSERT_TRUE(engine.listening());
    auto gone = containers::engine_request("GET", "/volumes/gone", sock);
    ASSERT_FALSE(gone);
    EXPECT_TRUE(containers::engine_says_missing(gone.error()));
    EXPECT_EQ(gone.error().message, "Docker: get gone: no such volume");
    for (const char* path : {"/volumes/broken", "/volumes/cut"}) {
      auto r = containers::engine_request("GET", path, sock);
      ASSERT_FALSE(r) << path;
      EXPECT_FALSE(containers::engine_says_missing(r.error())) << path << " " << r.error().message;
    }
    auto removed = containers::engine_request("DELETE", "/containers/web?v=false", sock);
    ASSERT_TRUE(removed) << removed.error().message;
    EXPECT_EQ(*removed, json());
    EXPECT_EQ(engine.requests(), (std::vector<std::string>{"GET /volumes/gone", "GET /volumes/broken",
                                                           "GET /volumes/cut", "DELETE /containers/web?v=false"}));
  }
  // No engine at all: the transport's error, which proves nothing.
  auto none = containers::engine_request("GET", "/volumes/gone", sock);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, ErrorCode::NotAvailable);
  EXPECT_FALSE(containers::engine_says_missing(none.error()));
}

TEST(ContainersEngine, UnavailableReplyFollowsTheFailedRequest) {
  zorq_test::TempDir tmp;
  const std::string sock = (tmp.path / "docker.sock").string();
  FakeEngine engine(sock, {{"GET /info", {0, "", false, FakeEngine::Framing::length, {}, true}},
                           {"GET /broken", {500, R"({"message":"boom"})"}},
                           {"GET /cut", {200, "", true}}});
  ASSERT_TRUE(engine.listening());
  // Replies are waited for with the engine's own time limit: a short one
  // turned a slow reply on a loaded machine into a time-out. Only the
  // silent peer needs one, and it never answers, so its length decides nothing.
  const containers::Engine patient{sock};
  const containers::Engine quick{sock, std::chrono::milliseconds(300)};
  auto failure = [&](const char* path, const containers::Engine& engine) {
    auto r = containers::engine_request("GET", path, engine);
    EXPECT_FALSE(r) << path;
    return r ? core::AppError{} : r.error();
  };
  const std::string permission =
      "Your user is not in the 'docker' group. Add it (sudo usermod -aG docker $USER) and log in again — note "
      "this grants root-equivalent access.";
  EXPECT_EQ(permission.size(), 140u);
  struct Case {
    core::AppError error;
    std::string status, reason;
  } cases[] = {
      {core::AppError::make(ErrorCode::PermissionDenied, "No permission to use /var/run/docker.sock"),
       "permission_required", permission},
      {failure("/none-here", patient), "unsupported", "Docker Engine request failed: Docker: page not found"},
      {failure("/broken", patient), "unsupported", "Docker Engine request failed: Docker: boom"},
      {failure("/cut", patient), "unsupported",
       "Docker Engine request failed: " + sock + ": connection closed without a reply"},
      // A peer that takes the connection and never answers: the time-out.
      {failure("/info", quick), "unsupported", "Docker Engine request failed: " + sock + " did not answer in time"},
  };
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.add("docker", "exit 125\n");
  for (const auto& c : cases) {
    json reply = containers::docker_unavailable(c.error, tools.host()).value;
    EXPECT_EQ(reply["_availability"]["status"], c.status) << c.error.message;
    EXPECT_EQ(reply["_availability"]["reason"], c.reason);
    EXPECT_TRUE(reply["data"].is_null());
  }
  // Nothing listening at the socket any more.
  zorq_test::TempDir other;
  auto refused = containers::engine_request("GET", "/info", containers::Engine{(other.path / "docker.sock").string()});
  ASSERT_FALSE(refused);
  json stopped = containers::docker_unavailable(refused.error(), tools.host()).value;
  EXPECT_EQ(stopped["_availability"]["status"], "unsupported");
  EXPECT_EQ(stopped["_availability"]["reason"], "Docker daemon is not running (start docker.service)");

  // No docker program: missing, even while an engine answers.
  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
  for (const auto& c : cases) {
    json reply = containers::docker_unavailable(c.error, none.host()).value;
    EXPECT_EQ(reply["_availability"]["status"], "missing_dependency");
    EXPECT_EQ(reply["_availability"]["reason"], "docker is not installed. Install with: sudo apt install docker.io");
  }
}

TEST(ContainersInspect, MasksSecretEnvironmentAndPassesErrorsOn) {
  zorq_test::TempDir tmp;
  const std::string sock = (tmp.path / "docker.sock").string();
  const json record = {
      {"Name", "/web"},
      {"State", {{"Status", "running"}}},
      {"Config",
       {{"Env", {"DB_PASSWORD=hunter2", "GITHUB_TOKEN", "api_key=abc", "KEYBOARD_LAYOUT=us", "XKB_KEYMAP=de",
                 "PASSIVE=1", "AUTHOR=me", "PATH=/usr/bin:/bin", "URL=https://bob:s3cret@example.com/x", 7}}}}};
  FakeEngine engine(sock, {{"GET /containers/web/json", {200, record.dump()}},
                           {"GET /containers/busy/json", {500, R"({"message":"daemon busy"})"}}});
  ASSERT_TRUE(engine.listening());

  auto r = containers::inspect("web", sock);
  ASSERT_TRUE(r) << r.error().message;
  const json& env = (*r)["Config"]["Env"];
  ASSERT_EQ(env.size(), 10u);
  EXPECT_EQ(env[0], "DB_PASSWORD=••••");
  EXPECT_EQ(env[1], "GITHUB_TOKEN=••••");
  EXPECT_EQ(env[2], "api_key=••••");
  EXPECT_EQ(env[3], "KEYBOARD_LAYOUT=us");
  EXPECT_EQ(env[4], "XKB_KEYMAP=de");
  // Not secret names, so only the text redaction applies, whose own rule
  // still takes pass and auth inside a name.
  EXPECT_EQ(env[5], "PASSIVE=[REDACTED]");
  EXPECT_EQ(env[6], "AUTHOR=[REDACTED]");
  EXPECT_EQ(env[7], "PATH=/usr/bin:/bin");
  EXPECT_EQ(env[8].get<std::string>().find("s3cret"), std::string::npos) << env[8];
  EXPECT_EQ(env[9], 7);
  EXPECT_EQ((*r)["Name"], "/web");
  EXPECT_EQ((*r)["State"], record["State"]);

  auto missing = containers::inspect("db", sock);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
  auto busy = containers::inspect("busy", sock);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().code, ErrorCode::CommandFailed);
  EXPECT_EQ(busy.error().message, "Docker: daemon busy");

  // A bad id is refused before anything is sent.
  for (std::string bad : {"a/b", "-x", "", "web?all=1"}) {
    auto e = containers::inspect(bad, sock);
    ASSERT_FALSE(e) << bad;
    EXPECT_EQ(e.error().code, ErrorCode::InvalidInput);
    EXPECT_EQ(e.error().message, "Invalid container/image ID: " + bad);
  }
  EXPECT_EQ(engine.requests(), (std::vector<std::string>{"GET /containers/web/json", "GET /containers/db/json",
                                                         "GET /containers/busy/json"}));
}

TEST(ContainersDisk, SumsByKindWithTheEnginesFallbacks) {
  const json df = json::parse(R"({
    "Images": [{"Size": 100, "Containers": 0}, {"Size": 50, "Containers": -1}, {"Size": 7},
               {"Size": 20, "Containers": 2}, {"Size": "big"}, 3],
    "Containers": [{"SizeRw": 10}, {"SizeRw": 18446744073709551615}, {}],
    "Volumes": [{"UsageData": {"Size": 30}}, {"UsageData": {"Size": -1}}, {"Name": "v"}],
    "BuildCache": [{"Size": 40, "InUse": true}, {"Size": 5}, {"Size": 6, "InUse": false}]
  })");
  EXPECT_EQ(containers::disk_use(df), json({{"images", 177},
                                            {"images_unused", 107},
                                            {"containers", 10},
                                            {"volumes", 30},
                                            {"build_cache", 51},
                                            {"build_cache_reclaimable", 11},
                                            {"total", 268}}));
  // No build cache, lists of other types, or no object at all add nothing.
  EXPECT_EQ(containers::disk_use(json::parse(R"({"Images":[{"Size":9}],"Containers":{},"Volumes":null})"))["total"],
            9);
  EXPECT_EQ(containers::disk_use(json())["total"], 0);

  zorq_test::TempDir tmp;
  const std::string sock = (tmp.path / "docker.sock").string();
  EXPECT_EQ(containers::docker_disk_total(sock), 0u);  // engine not running
  FakeEngine engine(sock, {{"GET /system/df", {200, df.dump()}}});
  ASSERT_TRUE(engine.listening());
  EXPECT_EQ(containers::docker_disk_total(sock), 268u);
}

TEST(ContainersPodman, StateOnlyWhenPodmanSucceeds) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.add("podman",
            "case \"$4\" in\n"
            "  abc123) echo '  running  ';;\n"
            "  quiet) ;;\n"
            "  *) echo 'Error: no such object' >&2; exit 125;;\nesac\n");
  EXPECT_EQ(containers::podman_state(tools.host(), "abc123"), std::optional<std::string>("running"));
  EXPECT_EQ(containers::podman_state(tools.host(), "quiet"), std::optional<std::string>(""));
  EXPECT_EQ(containers::podman_state(tools.host(), "gone"), std::nullopt);
  EXPECT_EQ(containers::podman_state(tools.host(), "--all"), std::nullopt);  // never reaches podman
  EXPECT_EQ(tools.calls(), "podman inspect --format {{.State.Status}} abc123\n"
                           "podman inspect --format {{.State.Status}} quiet\n"
                           "podman inspect --format {{.State.Status}} gone\n");
}

TEST(ContainersPodman, MissingPodmanReportsNoState) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};  // an empty tool folder
  EXPECT_EQ(containers::podman_state(tools.host(), "abc123"), std::nullopt);
}

}  // namespace

// The Docker actions against a fake engine on a temporary socket: the
// requests they send, how the engine's answers become results or errors,
// and the prune previews.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "actions/native/docker.hpp"
#include "support/fake_engine.hpp"
#include "support/fixtures.hpp"

namespace {

using core::ErrorCode;
using nlohmann::json;
using zorq_test::FakeEngine;

// Drives the Docker actions through a real Unix socket and checks both sides: the result or error
// the caller gets, and the list of requests the fake engine recorded. That list also proves what
// was not sent, such as a request for a refused verb. Most action tests share the canned answers
// loaded here, while the others script an engine of their own or leave the socket without one. The
// preview tests first feed JSON straight to the line builders and then go through an engine, where
// only GET requests may appear.
struct ActionsEngine {
  // Member order matters: the socket path is built from the folder and the engine from the path.
  // Destruction runs in reverse, so the engine goes before its folder.
  zorq_test::TempDir tmp;
  std::string sock = (tmp.path / "docker.sock").string();
  FakeEngine engine{sock, FakeEngine::load_case(zorq_test::fixture("containers/actions"))};
};

// Start, stop and unpause become a POST to the container's path, and remove becomes a DELETE. An
// empty JSON object stands for success, whether or not the engine sent a body.
TEST(DockerActions, ContainerOperationsSendTheirRequests) {
  ActionsEngine f;
  ASSERT_TRUE(f.engine.listening());
  auto stop = actions::native::docker_action("c1", "stop", f.sock);
  ASSERT_TRUE(stop) << stop.error().message;
  EXPECT_EQ(*stop, json::object());
  auto removed = actions::native::docker_action("old", "remove", f.sock);  // 204, no body
  ASSERT_TRUE(removed) << removed.error().message;
  EXPECT_EQ(*removed, json::object());
  auto paused = actions::native::docker_action("paused", "start", f.sock);
  ASSERT_FALSE(paused);
  EXPECT_EQ(paused.error().code, ErrorCode::CommandFailed);
  EXPECT_EQ(paused.error().message, "Docker: conflict: container is paused");
  EXPECT_FALSE(actions::native::docker_action("c1", "unpause", f.sock));  // no route: 404
  // Unlike unpause, which the engine itself turns down, exec is refused before anything is sent:
  // it is missing from the four requests below.
  EXPECT_FALSE(actions::native::docker_action("c1", "exec", f.sock));
  EXPECT_EQ(f.engine.requests(),
            (std::vector<std::string>{"POST /containers/c1/stop", "DELETE /containers/old?v=false",
                                      "POST /containers/paused/start", "POST /containers/c1/unpause"}));
}

// A removal takes two requests, the DELETE and then a look at the image. Only a not-found answer
// to the second gives "verified"; the outcome of that look does not turn the finished removal into
// an error.
TEST(DockerActions, ImageRemovalIsVerifiedOnlyByTheEnginesNotFound) {
  ActionsEngine f;
  auto gone = actions::native::docker_image_remove("alpine", f.sock);
  ASSERT_TRUE(gone) << gone.error().message;
  EXPECT_EQ(*gone, json::parse(R"({"removed":[{"Deleted":"sha256:0f3a"}],
                                   "verification":{"status":"verified","detail":"Image removal checked"}})"));
  // The presence check answering 500 proves nothing.
  auto unsure = actions::native::docker_image_remove("busybox", f.sock);
  ASSERT_TRUE(unsure) << unsure.error().message;
  EXPECT_EQ((*unsure)["verification"]["status"], "failed");
  EXPECT_EQ((*unsure)["removed"], json::parse(R"([{"Untagged":"busybox:latest"}])"));
  // Nothing to delete: the engine's error, and no presence check.
  auto missing = actions::native::docker_image_remove("nginx", f.sock);
  ASSERT_FALSE(missing);
  EXPECT_EQ(f.engine.requests().back(), "DELETE /images/nginx");
}

TEST(DockerActions, ImageRemovalWithTheEngineGoneAfterwardsFails) {
  zorq_test::TempDir tmp;
  const std::string sock = (tmp.path / "docker.sock").string();
  // The presence check is hung up on, then timed out: neither says "gone".
  // The removal itself must be answered within the limit too, so the one
  // that has to run out is short but not so short that a loaded machine
  // misses the removal's reply.
  struct Variant {
    // The answer to the look at the image after its removal; the DELETE itself is answered at once
    // with an empty list.
    FakeEngine::Answer presence;
    std::chrono::milliseconds limit;
  } variants[] = {{{0, "", true}, core::util::kUnixHttpTimeout},
                  {{0, "", false, FakeEngine::Framing::length, {}, true}, std::chrono::seconds(3)}};
  for (const auto& [presence, limit] : variants) {
    // The engine lives for one round, so the previous one is destroyed before the next binds the
    // same socket path.
    FakeEngine engine(sock, {{"DELETE /images/a", {200, "[]"}}, {"GET /images/a/json", presence}});
    ASSERT_TRUE(engine.listening());
    auto r = actions::native::docker_image_remove("a", containers::Engine(sock, limit));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ((*r)["verification"]["status"], "failed");
  }
}

// A volume is removed only after the containers, stopped ones included, have been listed and none
// uses it. The prune targets are an exact, case-sensitive set, and volumes are not among them.
TEST(DockerActions, VolumesInUseAreKeptAndPruneTargetsAreChecked) {
  ActionsEngine f;
  auto used = actions::native::docker_volume_remove("data", f.sock);
  ASSERT_FALSE(used);
  EXPECT_EQ(used.error().code, ErrorCode::Protected);
  EXPECT_EQ(used.error().message, "Volume in use");
  auto spare = actions::native::docker_volume_remove("spare", f.sock);
  ASSERT_TRUE(spare) << spare.error().message;
  EXPECT_EQ(*spare, json::object());

  for (const char* bad : {"volumes", "Images", "", "containers ", "system"}) {
    auto r = actions::native::docker_prune(bad, f.sock);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().code, ErrorCode::InvalidInput);
    EXPECT_EQ(r.error().message, "target");
  }
  auto pruned = actions::native::docker_prune("containers", f.sock);
  ASSERT_TRUE(pruned) << pruned.error().message;
  EXPECT_EQ((*pruned)["reclaimed"], 1024);
  EXPECT_EQ((*pruned)["deleted"]["ContainersDeleted"], json::array({"o1o1"}));
  auto build = actions::native::docker_prune("build", f.sock);
  ASSERT_TRUE(build);
  EXPECT_EQ((*build)["reclaimed"], nullptr);
  // The two listings belong to "data" and "spare". "data" has no DELETE because the listing showed
  // a user, and the five bad targets left no request at all.
  EXPECT_EQ(f.engine.requests(),
            (std::vector<std::string>{"GET /containers/json?all=true", "GET /containers/json?all=true",
                                      "DELETE /volumes/spare", "POST /containers/prune", "POST /build/prune"}));
}

// With no socket there, the actions report an error, but a preview just comes back empty, so an
// empty preview does not prove that there is nothing to prune.
TEST(DockerActions, UnreachableEngineErrorsPassOn) {
  zorq_test::TempDir tmp;
  const std::string sock = (tmp.path / "none.sock").string();
  EXPECT_FALSE(actions::native::docker_action("c1", "stop", sock));
  EXPECT_FALSE(actions::native::docker_image_remove("a", sock));
  EXPECT_FALSE(actions::native::docker_prune("images", sock));
  // Nobody to ask about users: the removal itself then fails.
  EXPECT_FALSE(actions::native::docker_volume_remove("data", sock));
  for (const char* t : {"build", "images", "containers", "networks", "volumes"})
    EXPECT_EQ(actions::native::prune_preview(t, sock), std::vector<std::string>{}) << t;
}

TEST(DockerPrunePreview, LinesFromTheQueryData) {
  EXPECT_EQ(actions::native::build_preview(json{{"build_cache_reclaimable", 0}}),
            std::vector<std::string>{"Build cache: 0 B reclaimable"});
  // A negative size is shown as zero rather than as a negative amount.
  EXPECT_EQ(actions::native::build_preview(json{{"build_cache_reclaimable", -5}}),
            std::vector<std::string>{"Build cache: 0 B reclaimable"});
  // Units step by 1024: 1536 / 1024 = 1.5.
  EXPECT_EQ(actions::native::build_preview(json{{"build_cache_reclaimable", 1536}}),
            std::vector<std::string>{"Build cache: 1.5 KB reclaimable"});
  // An image is listed when it is dangling and not in use. The first id is cut to 12 digits after
  // its prefix, and 2048 bytes read 2.0 KB; the second has a size that is no number, which counts
  // as 0. The third is in use, the fourth is not dangling, and the last has no id, so these three
  // give no line.
  const json images = json::parse(R"([
    {"id":"sha256:0123456789abcdef0123","size":2048,"dangling":true,"in_use":false},
    {"id":"sha256:ffff","size":"big","dangling":true,"in_use":false},
    {"id":"sha256:aaaa","size":1,"dangling":true,"in_use":true},
    {"id":"sha256:bbbb","size":1,"dangling":false,"in_use":false},
    {"size":1,"dangling":true}])");
  EXPECT_EQ(actions::native::image_preview(images),
            (std::vector<std::string>{"Image sha256:0123456789ab (2.0 KB)", "Image sha256:ffff (0 B)"}));
  // The J delimiter is needed because the status "Exited (0)" contains a parenthesis followed by a
  // quote, which would end a plain raw string. The running container is left out. Fields that are
  // missing or not text, like the image 7, turn into blanks instead of dropping the line.
  const json list = json::parse(R"J([
    {"name":"a","image":"busybox","status":"Exited (0)","state":"exited"},
    {"name":"b","state":"created"},
    {"name":"c","image":"x","status":"Up","state":"running"},
    {"name":"d","image":7,"status":"Dead","state":"dead"}])J");
  EXPECT_EQ(
      actions::native::container_preview(list),
      (std::vector<std::string>{"Container a (busybox, Exited (0))", "Container b (, )", "Container d (, Dead)"}));
  // The built-in bridge, host and none are skipped even when empty. Of the rest, only a numeric
  // count of 0 qualifies: a missing count or the text "0" does not prove the network unused, so
  // those are left out.
  const json networks = json::parse(R"([
    {"name":"bridge","containers":0},{"name":"host","containers":0},{"name":"none","containers":0},
    {"name":"shop_default","containers":0},{"name":"busy","containers":2},{"name":"unknown"},
    {"name":"odd","containers":"0"}])");
  EXPECT_EQ(actions::native::network_preview(networks), std::vector<std::string>{"Network shop_default"});
  // Input that is not a list, here null and then an object, gives no lines instead of an
  // exception.
  EXPECT_EQ(actions::native::network_preview(json()), std::vector<std::string>{});
  EXPECT_EQ(actions::native::image_preview(json::object()), std::vector<std::string>{});
}

TEST(DockerPrunePreview, FromTheFixtureEngine) {
  zorq_test::TempDir tmp;
  const std::string sock = (tmp.path / "docker.sock").string();
  FakeEngine engine(sock, FakeEngine::load_case(zorq_test::fixture("containers/basic")));
  ASSERT_TRUE(engine.listening());
  EXPECT_EQ(actions::native::prune_preview("build", sock).size(), 1u);
  // Volumes cannot be pruned, so their preview is empty even with an engine that answers.
  EXPECT_EQ(actions::native::prune_preview("volumes", sock), std::vector<std::string>{});
  for (const auto* t : {"images", "containers", "networks"})
    for (const auto& line : actions::native::prune_preview(t, sock)) EXPECT_FALSE(line.empty()) << t;
  for (const auto& r : engine.requests()) EXPECT_EQ(r.rfind("GET ", 0), 0u) << r;  // a preview only reads
}

}  // namespace

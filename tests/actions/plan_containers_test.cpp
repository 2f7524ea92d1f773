// Docker and Podman container plans, the prune and the volume removal: the
// Docker arms read a fake engine on a temporary socket (never the machine's
// own), the Podman arm a fake podman.
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "plan_support.hpp"
#include "support/fake_engine.hpp"
#include "support/fixtures.hpp"
#include "support/host.hpp"

namespace pe = plan_support;
using nlohmann::json;

namespace {

class PlanContainers : public testing::Test {
 protected:
  // The script looks at its fourth argument, so the planner's state query has to pass the id in
  // that place. The first pattern is one exact id, the second a prefix that also takes the full
  // 64-character form. Other ids exit with 125, which the planner turns into "not found".
  PlanContainers() {
    machine.docker = containers::Engine(sock);
    // podman answers the state of the ids it knows, and fails for others.
    zorq_test::write_file(bin.path / "podman",
                          "#!/bin/sh\n"
                          "case \"$4\" in\n"
                          "  0123456789ab) echo running;;\n"
                          "  abcdefabcdef*) echo exited;;\n"
                          "  *) echo 'Error: no such container' >&2; exit 125;;\n"
                          "esac\n");
    ::chmod((bin.path / "podman").c_str(), 0755);
    // The host gets the script's folder as its tool folder, so podman resolves to the script.
    machine.host = zorq_test::tools_host({bin.path});
  }

  // The order of these members matters: the socket path is built from tmp and the engine from the
  // path, and members are initialised as declared. On destruction the engine goes before the
  // folder that holds its socket.
  zorq_test::TempDir tmp, bin;
  std::string sock = (tmp.path / "docker.sock").string();
  zorq_test::FakeEngine engine{sock,
                               extend(zorq_test::FakeEngine::load_case(zorq_test::fixture("containers/actions")))};
  actions::plan::Machine machine;

  // It runs while the members are still being initialised, so it is static and touches none of
  // them. A route that the fixture case already has is replaced.
  static std::map<std::string, zorq_test::FakeEngine::Answer> extend(
      std::map<std::string, zorq_test::FakeEngine::Answer> routes) {
    // This container has no name, and its mounts are a string where a list is expected. The
    // removal must still be planned, with the id standing in for the name and no mounts in the
    // details.
    routes["GET /containers/noname/json"] = {200, R"({"State":{"Running":false},"Mounts":"none"})"};
    // "data" is used by both containers and "logs" by the first only, which gives the counts 2 and
    // 1 in the refusals. Leading slashes are dropped from the names, even the two of "//b".
    // "spare" appears nowhere, so its removal can be planned.
    routes["GET /containers/json?all=true"] = {
        200,
        R"([{"Names":["/a"],"Mounts":[{"Name":"data"},{"Name":"logs"}]},{"Names":["//b"],"Mounts":[{"Name":"data"}]}])"};
    // 2048 bytes not in use become "2.0 KB reclaimable" in the build prune plan.
    routes["GET /system/df"] = {200, R"({"BuildCache":[{"Size":2048,"InUse":false}]})"};
    return routes;
  }
};

// The Docker plans below show this text in place of a command; the podman plans show the real
// command line.
const std::string kPcNative = "(performed natively by Zerlap Orvan; no shell involved)";
const std::string kPcLayer = "The container and its writable layer are deleted. Named volumes are kept.";

}  // namespace

TEST_F(PlanContainers, Refusals) {
  // Without this check the "gone" row could pass for the wrong reason, since an engine that does
  // not answer also gives "Container not found".
  ASSERT_TRUE(engine.listening());
  const std::string id64(64, 'a');
  // Podman ids are held to lower-case hex of limited length: 11 and 65 characters and upper-case
  // letters are refused, while 12 and 64 are accepted in the plans below. Twelve f's are well
  // formed and fail only when podman is asked. Docker also takes names such as "c1", but no
  // leading dash and no slash. Volume names share that check and its message. Prune targets are
  // case-sensitive.
  const pe::JsonRefusal rows[] = {
      {{{"kind", "docker"}, {"id", "-x"}, {"op", "stop"}}, pe::invalid("Invalid container/image ID: -x")},
      {{{"kind", "docker"}, {"id", "a/b"}, {"op", "stop"}}, pe::invalid("Invalid container/image ID: a/b")},
      {{{"kind", "docker"}, {"id", "gone"}, {"op", "stop"}}, pe::invalid("Container not found")},
      {{{"kind", "docker"}, {"id", "c1"}, {"op", "remove"}}, pe::invalid("Stop the container before removing it")},
      {{{"kind", "podman"}, {"id", "0123456789a"}, {"op", "stop"}}, pe::invalid("Invalid container id: 0123456789a")},
      {{{"kind", "podman"}, {"id", "0123456789AB"}, {"op", "stop"}}, pe::invalid("Invalid container id: 0123456789AB")},
      {{{"kind", "podman"}, {"id", id64 + "a"}, {"op", "stop"}}, pe::invalid("Invalid container id: " + id64 + "a")},
      {{{"kind", "podman"}, {"id", "ffffffffffff"}, {"op", "stop"}}, pe::invalid("Podman container not found")},
      {{{"kind", "podman"}, {"id", "0123456789ab"}, {"op", "remove"}},
       pe::invalid("Stop the container before removing it")},
      {{{"kind", "docker_prune"}, {"target", "volumes"}},
       pe::invalid("target must be images/containers/networks/build")},
      {{{"kind", "docker_prune"}, {"target", "Images"}},
       pe::invalid("target must be images/containers/networks/build")},
      {{{"kind", "docker_volume_remove"}, {"name", "-v"}}, pe::invalid("Invalid container/image ID: -v")},
      {{{"kind", "docker_volume_remove"}, {"name", "data"}}, pe::protect("Volume is used by 2 containers: a, b")},
      {{{"kind", "docker_volume_remove"}, {"name", "logs"}}, pe::protect("Volume is used by 1 container: a")},
  };
  pe::expect_refusals(rows, machine);
  // A refused prune target asks the engine nothing.
  for (const auto& r : engine.requests()) EXPECT_EQ(r.find("prune"), std::string::npos) << r;
}

TEST_F(PlanContainers, Plans) {
  ASSERT_TRUE(engine.listening());
  // 12 known characters and 52 zeros make a full 64-character id that still matches the script's
  // prefix pattern.
  const std::string long_id = "abcdefabcdef" + std::string(52, '0');
  // A Docker container is addressed by id but shown by name: "c1" becomes "web" in the title.
  // Removal asks for the shown name as its confirmation phrase. For the long podman id, title and
  // phrase use the first 12 characters, while the command keeps all 64. The removal rows use
  // containers that are not running, as a running one is refused.
  const pe::JsonPlan rows[] = {
      {{{"kind", "docker"}, {"id", "c1"}, {"op", "stop"}},
       {{"title", "Stop container web"},
        {"summary", "Docker Engine API: stop"},
        {"native", true},
        {"risk", "medium"},
        {"commands", {kPcNative}}}},
      {{{"kind", "docker"}, {"id", "c1"}, {"op", "pause"}},
       {{"title", "Pause container web"},
        {"summary", "Docker Engine API: pause"},
        {"native", true},
        {"commands", {kPcNative}}}},
      {{{"kind", "docker"}, {"id", "old"}, {"op", "remove"}},
       {{"title", "Remove container old"},
        {"summary", "Docker Engine API: remove"},
        {"native", true},
        {"risk", "high"},
        {"confirm_phrase", "old"},
        {"warnings", {kPcLayer}},
        {"details", {"Mounts (kept): volume /data, bind /conf"}},
        {"commands", {kPcNative}}}},
      {{{"kind", "docker"}, {"id", "noname"}, {"op", "remove"}},
       {{"title", "Remove container noname"},
        {"summary", "Docker Engine API: remove"},
        {"native", true},
        {"risk", "high"},
        {"confirm_phrase", "noname"},
        {"warnings", {kPcLayer}},
        {"commands", {kPcNative}}}},
      {{{"kind", "podman"}, {"id", "0123456789ab"}, {"op", "stop"}},
       {{"title", "Podman: stop 0123456789ab"},
        {"summary", "podman stop (rootless, your user)"},
        {"details", {"Current state: running"}},
        {"commands", {"podman stop 0123456789ab"}}}},
      {{{"kind", "podman"}, {"id", long_id}, {"op", "remove"}},
       {{"title", "Podman: rm abcdefabcdef"},
        {"summary", "podman rm (rootless, your user)"},
        {"risk", "high"},
        {"confirm_phrase", "abcdefabcdef"},
        {"warnings", {kPcLayer}},
        {"details", {"Current state: exited"}},
        {"commands", {"podman rm " + long_id}}}},
      {{{"kind", "docker_prune"}, {"target", "containers"}},
       {{"title", "Remove stopped containers"},
        {"summary", "Docker Engine prune API. Volumes are never pruned here."},
        {"native", true},
        {"risk", "medium"},
        {"confirm_phrase", "PRUNE"},
        {"warnings", {"Stopped containers and their writable layers are deleted."}},
        {"commands", {kPcNative}}}},
      {{{"kind", "docker_prune"}, {"target", "build"}},
       {{"title", "Remove build cache"},
        {"summary", "Docker Engine prune API. Volumes are never pruned here."},
        {"native", true},
        {"risk", "medium"},
        {"details", {"Build cache: 2.0 KB reclaimable"}},
        {"commands", {kPcNative}}}},
      {{{"kind", "docker_volume_remove"}, {"name", "spare"}},
       {{"title", "Delete volume spare"},
        {"summary", "Docker volumes usually hold databases and user data."},
        {"native", true},
        {"risk", "critical"},
        {"confirm_phrase", "spare"},
        {"warnings", {"ALL DATA IN THIS VOLUME WILL BE PERMANENTLY DELETED."}},
        {"commands", {kPcNative}}}},
  };
  pe::expect_plans("virtualization", rows, machine);
  // Planning only reads.
  for (const auto& r : engine.requests()) EXPECT_EQ(r.rfind("GET ", 0), 0u) << r;
}

TEST_F(PlanContainers, WithoutPodmanOrEngine) {
  // Only podman disappears here. The id is one that the script would have answered, so the refusal
  // comes from the tool lookup and not from the container's state.
  machine.host = zorq_test::tools_host({tmp.path});  // no podman there
  const pe::JsonRefusal rows[] = {
      {{{"kind", "podman"}, {"id", "0123456789ab"}, {"op", "stop"}}, pe::missing("podman", "podman")},
  };
  pe::expect_refusals(rows, machine);
  // No engine: the container is not found; the volume plan is still built
  // (nobody to name its users) and the prune has no preview.
  actions::plan::Machine none;
  // Nothing listens at this path. A second Machine is used so that the fixture's own, still tied
  // to the running engine, stays as it is.
  none.docker = containers::Engine((tmp.path / "none.sock").string());
  const pe::JsonRefusal gone[] = {
      {{{"kind", "docker"}, {"id", "c1"}, {"op", "start"}}, pe::invalid("Container not found")},
  };
  // The fake engine serves "c1" in the tests above, so the refusal here comes from the missing
  // engine alone.
  pe::expect_refusals(gone, none);
  auto prune = pe::plan_text(R"({"kind":"docker_prune","target":"images"})", none);
  // An unreachable engine must not fail the prune plan, only leave its details empty.
  ASSERT_TRUE(prune);
  EXPECT_TRUE(prune->details.empty());
  // With the engine running, this same volume is refused for its 2 users.
  EXPECT_TRUE(pe::plan_text(R"({"kind":"docker_volume_remove","name":"data"})", none));
}

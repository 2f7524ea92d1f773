// Docker and Podman container plans, the Docker prune and volume removal.
#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "actions/native/docker.hpp"
#include "actions/plan/arms.hpp"
#include "actions/plan/routines.hpp"
#include "actions/plan/safety.hpp"
#include "core/util/plural.hpp"
#include "core/util/regex.hpp"
#include "core/util/validate.hpp"
#include "modules/containers/docker.hpp"
#include "modules/containers/engine.hpp"

namespace actions::plan {
namespace {

using core::AppError;
using core::AppResult;

constexpr const char* kLayerWarning = "The container and its writable layer are deleted. Named volumes are kept.";

// The podman command line removes a container with rm; the other operations use the word op_name
// gives, as the Docker plan does.
std::string_view podman_word(ContainerOp op) { return op == ContainerOp::Remove ? "rm" : op_name(op); }

// The first n bytes; the ids cut here are checked hexadecimal or engine ids.
std::string head(std::string_view text, size_t n) { return std::string(text.substr(0, n)); }

struct PruneLabel {
  std::string_view target;
  std::string_view label;
};
// These targets are the only ones docker_prune accepts; the label completes its title, so build
// becomes Remove build cache.
constexpr PruneLabel kPruneLabels[] = {
    {"build", "build cache"},
    {"images", "dangling images"},
    {"networks", "unused networks"},
    {"containers", "stopped containers"},
};

}  // namespace

// Whatever error inspect returns is replaced by one plain message, so callers cannot tell a
// missing container from a failed request.
AppResult<core::json> container_lookup(const std::string& id, const containers::Engine& engine) {
  auto record = containers::inspect(id, engine);
  if (!record) return AppError::invalid("Container not found");
  return record;
}

AppResult<Plan> docker(const std::string& id, ContainerOp op, const Machine& m) {
  if (auto r = core::util::validate_container_id(id); !r) return std::move(r).error();
  auto record = container_lookup(id, m.docker);
  if (!record) return std::move(record).error();
  // The id stands in as the name when the record has no string Name, so the title and the
  // confirmation text still have something to show.
  std::string name = id;
  if (record->is_object()) {
    auto n = record->find("Name");
    if (n != record->end() && n->is_string()) name = n->get<std::string>();
  }
  // Docker reports names with a leading slash, so /web becomes web. For a name of nothing but
  // slashes the search gives npos, which min turns into the full length, leaving the name empty.
  name.erase(0, std::min(name.find_first_not_of('/'), name.size()));
  const std::string word(op_name(op));
  Plan p = Plan::make("virtualization", fmt::format("{} container {}", capitalize(word), name),
                      fmt::format("Docker Engine API: {}", word));
  p.native = true;
  if (op == ContainerOp::Stop) p.risk = Risk::Medium;
  if (op == ContainerOp::Remove) {
    p.risk = Risk::High;
    p.set_confirm(name).warn(kLayerWarning);
    // Stays null when the record has no State object, and the running check is then skipped.
    const core::json* state = nullptr;
    if (record->is_object())
      if (auto s = record->find("State"); s != record->end() && s->is_object()) state = &*s;
    if (state) {
      auto running = state->find("Running");
      // Only a JSON true refuses the removal; a missing Running or a value of another type does
      // not.
      if (running != state->end() && *running == true)
        return AppError::invalid("Stop the container before removing it");
    }
    std::vector<std::string> labels;
    if (record->is_object())
      if (auto mounts = record->find("Mounts"); mounts != record->end() && mounts->is_array())
        for (const auto& mount : *mounts) labels.push_back(container_mount_label(mount));
    if (!labels.empty()) p.detail(fmt::format("Mounts (kept): {}", fmt::join(labels, ", ")));
  }
  return std::move(p).finish();
}

AppResult<Plan> podman(const std::string& id, ContainerOp op, const Machine& m) {
  if (auto r = require_tool(m.host, "podman"); !r) return std::move(r).error();
  // Accepts 12 to 64 lowercase hexadecimal digits, so cutting 12 characters for the title and the
  // confirmation below never comes up short, and no id can read as an option.
  static const core::util::Regex re(R"(^[a-f0-9]{12,64}$)", core::util::Regex::kDollarEndOnly);
  if (auto r = core::util::ensure_valid(re.search(id), "container id", id); !r) return std::move(r).error();
  auto state = containers::podman_state(m.host, id);
  if (!state) return AppError::invalid("Podman container not found");
  const std::string word(podman_word(op));
  Plan p = Plan::make("virtualization", fmt::format("Podman: {} {}", word, head(id, 12)),
                      fmt::format("podman {} (rootless, your user)", word));
  p.detail(fmt::format("Current state: {}", *state));
  // Podman is driven by its command, for example podman stop 0123456789ab, where the Docker plan
  // is native and has no step.
  p.add_step(Step::make("podman", {word, id}));
  if (op == ContainerOp::Remove) {
    if (*state == "running") return AppError::invalid("Stop the container before removing it");
    p.risk = Risk::High;
    p.set_confirm(head(id, 12)).warn(kLayerWarning);
  }
  return std::move(p).finish();
}

AppResult<Plan> docker_prune(const std::string& target, const Machine& m) {
  auto it = std::find_if(std::begin(kPruneLabels), std::end(kPruneLabels),
                         [&](const PruneLabel& l) { return l.target == target; });
  if (it == std::end(kPruneLabels)) return AppError::invalid("target must be images/containers/networks/build");
  Plan p = Plan::make("virtualization", fmt::format("Remove {}", it->label),
                      "Docker Engine prune API. Volumes are never pruned here.");
  p.native = true;
  p.risk = Risk::Medium;
  for (auto& line : actions::native::prune_preview(target, m.docker)) p.detail(std::move(line));
  // Only this target asks for typed text; the other three carry the Medium risk alone.
  if (target == "containers") p.warn("Stopped containers and their writable layers are deleted.").set_confirm("PRUNE");
  return std::move(p).finish();
}

AppResult<Plan> docker_volume_remove(const std::string& name, const Machine& m) {
  if (auto r = core::util::validate_container_id(name); !r) return std::move(r).error();
  // Any container that volume_users names blocks the deletion, and the message lists them all, so
  // the user knows which ones to deal with first.
  auto users = containers::volume_users(name, m.docker);
  if (!users.empty())
    return AppError::make(core::ErrorCode::Protected,
                          fmt::format("Volume is used by {}: {}", core::util::count_of(users.size(), "container"),
                                      fmt::join(users, ", ")));
  Plan p = Plan::make("virtualization", fmt::format("Delete volume {}", name),
                      "Docker volumes usually hold databases and user data.");
  p.native = true;
  // Critical, where removing a container is High, since a volume holds the very data that
  // container removal keeps.
  p.risk = Risk::Critical;
  p.set_confirm(name).warn("ALL DATA IN THIS VOLUME WILL BE PERMANENTLY DELETED.");
  return std::move(p).finish();
}

}  // namespace actions::plan

/*
 * Connects core to the action pipeline: an action arriving as JSON is parsed and started, and one
 * that does not parse returns its error unstarted.
 */
#include "app/ports.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "actions/exec.hpp"
#include "core/ports.hpp"

namespace app {

void install_ports() {
  core::ports::set_action_starter([](const core::json& action) -> core::AppResult<std::string> {
    auto a = actions::Action::deserialize(action);
    if (!a) return std::move(a).error();
    return actions::exec::start(*a, std::nullopt);
  });
}

}  // namespace app

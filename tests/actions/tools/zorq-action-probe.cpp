// Exercises the action model from the shell:
//   zorq-action-probe read|value|serialize|redact|preview JSON
//   zorq-action-probe kinds
//   zorq-action-probe run JSON [CONFIRM] [--cancel-after S]
//   zorq-action-probe line JSON [CONFIRM]
// On success the result goes to stdout (exit 0); a reading failure prints its
// message to stderr (exit 1); bad usage exits 2. "preview" prints the plan,
// or the planner's refusal as a compact error record on stderr (exit 3; a
// tool missing on this machine is a failure to read it, exit 1).
// "run" starts the action, waits for its task to end (cancelling it after S
// seconds when asked) and prints the final task record (exit 0); a refusal
// at start exits 3 as for "preview". "line" prints the one line the window
// sends zorq-helper for the action (its plan's digest and the confirmation
// included), or the planner's refusal as for "preview".
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "actions/exec.hpp"
#include "actions/plan/planner.hpp"
#include "core/json.hpp"
#include "core/tasks.hpp"

namespace {

int refusal_status(const core::AppError& e) { return e.code == core::ErrorCode::MissingDependency ? 1 : 3; }

int run(const actions::Action& action, std::optional<std::string> confirm, std::optional<double> cancel_after) {
  std::mutex mu;
  std::condition_variable cv;
  core::tasks::set_listener([&](const core::tasks::Task&) {
    std::lock_guard lock(mu);
    cv.notify_all();
  });
  auto id = actions::exec::start(action, confirm);
  if (!id) {
    std::cerr << id.error().to_json_text() << '\n';
    return refusal_status(id.error());
  }
  const auto begun = std::chrono::steady_clock::now();
  bool cancel_sent = false;
  for (;;) {
    auto task = core::tasks::get(*id);
    if (task && task->status != core::tasks::Status::Running) {
      std::cout << core::json_io::dump_compact(core::tasks::to_ordered_json(*task)) << '\n';
      return 0;
    }
    auto wait = std::chrono::milliseconds(500);
    if (cancel_after && !cancel_sent) {
      auto due = begun + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(*cancel_after));
      auto now = std::chrono::steady_clock::now();
      if (now >= due) {
        // Refused while the task cannot be cancelled yet: asked again.
        cancel_sent = !core::tasks::cancel(*id).has_value();
        wait = std::chrono::milliseconds(50);
      } else {
        wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(due - now) +
                                  std::chrono::milliseconds(1));
      }
    }
    std::unique_lock lock(mu);
    cv.wait_for(lock, wait);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view usage =
      "usage: zorq-action-probe read|value|serialize|redact|preview JSON | kinds | "
      "run JSON [CONFIRM] [--cancel-after S] | line JSON [CONFIRM]\n";
  if (argc < 2) {
    std::cerr << usage;
    return 2;
  }
  const std::string_view mode = argv[1];
  if (mode == "kinds") {
    for (const auto& k : actions::kKinds) std::cout << k.name << '\n';
    return 0;
  }
  if (mode == "line" && (argc == 3 || argc == 4)) {
    auto action = actions::Action::from_text(argv[2]);
    if (!action) {
      std::cerr << action.error().message << '\n';
      return 1;
    }
    actions::exec::pin_process(*action);
    auto plan = actions::plan::plan(*action);
    if (!plan) {
      std::cerr << plan.error().to_json_text() << '\n';
      return refusal_status(plan.error());
    }
    auto line = actions::exec::helper_line(*action, *plan,
                                           argc == 4 ? std::optional<std::string>(argv[3]) : std::nullopt);
    if (!line) {
      std::cerr << line.error().to_json_text() << '\n';
      return 1;
    }
    std::cout << *line << '\n';
    return 0;
  }
  if (mode == "run" && argc >= 3) {
    std::optional<std::string> confirm;
    std::optional<double> cancel_after;
    for (int i = 3; i < argc; ++i) {
      std::string_view a = argv[i];
      if (a == "--cancel-after" && i + 1 < argc) {
        char* end = nullptr;
        double s = std::strtod(argv[++i], &end);
        if (!end || *end || s < 0) {
          std::cerr << usage;
          return 2;
        }
        cancel_after = s;
      } else if (!confirm) {
        confirm = std::string(a);
      } else {
        std::cerr << usage;
        return 2;
      }
    }
    auto action = actions::Action::from_text(argv[2]);
    if (!action) {
      std::cerr << action.error().message << '\n';
      return 1;
    }
    return run(*action, confirm, cancel_after);
  }
  if (argc != 3 || (mode != "read" && mode != "value" && mode != "serialize" && mode != "redact" &&
                         mode != "preview")) {
    std::cerr << usage;
    return 2;
  }
  auto action = actions::Action::from_text(argv[2]);
  if (!action) {
    std::cerr << action.error().message << '\n';
    return 1;
  }
  if (mode == "preview") {
    auto plan = actions::plan::plan(*action);
    if (!plan) {
      std::cerr << plan.error().to_json_text() << '\n';
      return refusal_status(plan.error());
    }
    std::cout << plan->serialize() << '\n';
    return 0;
  }
  if (mode == "read") {
    std::cout << action->kind() << '\n';
  } else if (mode == "value") {
    std::cout << core::json_io::dump_compact(action->to_value()) << '\n';
  } else if (mode == "serialize") {
    std::cout << action->serialize() << '\n';
  } else {
    std::cout << core::json_io::dump_compact(action->redacted()) << '\n';
  }
  return 0;
}

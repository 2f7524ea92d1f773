/*
 * Turns a named front-end call into either a finished reply or a piece of work to run later.
 * Arguments are read and checked in `prepare` itself, so a bad one is answered at once and no work
 * is created. Work closures own copies of what they need, and `guarded` wraps each of them so that
 * an exception still becomes a reply. Both kinds of outcome end as a Reply holding compact JSON
 * text.
 */
#include "window/ipc/commands.hpp"

#include "actions/action.hpp"
#include "actions/exec.hpp"
#include "app/query_table.hpp"
#include "core/json_read.hpp"

#include <chrono>
#include <exception>
#include <future>
#include <variant>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/log.hpp"
#include "core/util/redact.hpp"
#include "modules/mod.hpp"

namespace window::ipc::commands {

namespace {
constexpr std::string_view kTarget = "zorq";

using modules::member;

// Argument errors name the argument and the command, as the front end's
// command layer words them: "invalid args `{}` for command `{}`: {}".
Reply arg_error(std::string_view key, std::string_view cmd, std::string_view message) {
  return Reply::fail_text(actions::command_arg_error(key, cmd, message));
}
Reply missing_key(std::string_view key, std::string_view cmd) {
  return arg_error(key, cmd, fmt::format("command {} missing required key {}", cmd, key));
}

// A required text argument, or the command layer's text error.
std::variant<std::string, Reply> required_text(const json& args, std::string_view key, std::string_view cmd) {
  const json* v = member(args, key);
  if (!v) return missing_key(key, cmd);
  std::string out;
  if (auto err = core::json_read::read_text(*v, out)) return arg_error(key, cmd, *err);
  return out;
}

// An optional text argument: absent and null both count as not given.
std::variant<std::optional<std::string>, Reply> optional_text(const json& args, std::string_view key,
                                                              std::string_view cmd) {
  // The caller tells the two outcomes apart by the variant's type: a Reply means stop and answer
  // with it, while an empty optional is a valid result.
  const json* v = member(args, key);
  if (!v || v->is_null()) return std::optional<std::string>{};
  std::string out;
  if (auto err = core::json_read::read_text(*v, out)) return arg_error(key, cmd, *err);
  return std::optional<std::string>(std::move(out));
}

// The action argument, read by the action reader before anything else runs.
std::variant<json, Reply> required_action(const json& args, std::string_view cmd) {
  // The parsed action serves only as a check here. The raw JSON is handed on, and action_preview
  // or action_execute deserializes it again when the work runs.
  auto a = actions::action_arg(args, cmd);
  if (!a) return Reply::fail_text(a.error().message);
  return args.at("action");
}

Reply from_result(AppResult<json>&& r) {
  if (r) return Reply::success(std::move(r).value());
  return Reply::fail(r.error());
}

// Work that throws still gets its one answer.
std::function<Reply()> guarded(std::function<Reply()> work, bool text_error) {
  // `text_error` picks the error's shape to match the command: a JSON string when true, as for
  // "app_ready", or an error record with the Internal code when false.
  return [work = std::move(work), text_error]() -> Reply {
    try {
      return work();
    } catch (const std::exception& e) {
      if (text_error) return Reply::fail_text(e.what());
      return Reply::fail(AppError::make(core::ErrorCode::Internal, e.what()));
    } catch (...) {
      std::string what = "the worker ended abnormally";
      if (text_error) return Reply::fail_text(what);
      return Reply::fail(AppError::make(core::ErrorCode::Internal, what));
    }
  };
}
}  // namespace

Reply Reply::success(const core::json& v) { return Reply{true, core::json_io::dump_compact(v)}; }
// Takes text that is JSON already; passing it through `success` would encode it a second time, as
// one quoted string.
Reply Reply::success_json(std::string text) { return Reply{true, std::move(text)}; }
Reply Reply::fail(const AppError& e) { return Reply{false, e.to_json_text()}; }
// The message becomes a JSON string, quotes included, so the reply text stays valid JSON.
Reply Reply::fail_text(std::string_view text) { return Reply{false, core::json_io::dump_compact(core::json(text))}; }

AppResult<json> query(const std::string& name, const json& args) { return app::query(core::host(), name, args); }

AppResult<std::string> action_preview(const json& action) {
  auto a = actions::Action::deserialize(action);
  if (!a) return std::move(a).error();
  // Comes before the preview because the plan and the digest are both made from this same, already
  // pinned action.
  actions::exec::pin_process(*a);
  auto plan = actions::exec::preview(*a);
  if (!plan) return std::move(plan).error();
  // The digest is spliced in as text, which keeps the members' order. This needs a serialized
  // object with at least one member and its closing brace last: {"a":1} becomes {"a":1 and then
  // {"a":1,"digest":…}.
  std::string text = plan->serialize();
  // The plan's own members stay as they are; the digest is one more.
  text.pop_back();
  return text + ",\"digest\":" + core::json_io::dump_compact(actions::exec::plan_digest(*a, *plan)) + "}";
}

AppResult<std::string> action_execute(const json& action, const std::optional<std::string>& confirm,
                                      const json* confirmed) {
  auto a = actions::Action::deserialize(action);
  if (!a) return std::move(a).error();
  return actions::exec::start(*a, confirm, confirmed);
}

void app_ready(AppHandle& app) {
  // Shared with the callback, which may still run after the wait below has timed out and this
  // function has returned. The callback must run at most once, since a second set_value throws. If
  // the window was already revealed, show_main calls it immediately and the wait ends at once.
  auto shown = std::make_shared<std::promise<void>>();
  auto fut = shown->get_future();
  show_main(app, [shown] { shown->set_value(); });
  // The reveal runs on the window's loop; never hang a worker if it stopped.
  fut.wait_for(std::chrono::seconds(30));
}

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Read as unsigned so that bytes from 0x80 up, as in UTF-8 text, are not taken for negative
  // values below 0x20; they pass through unchanged. Byte 0x1b comes out as \x1b.
  for (unsigned char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\x{:02x}", c);
        else out += static_cast<char>(c);
    }
  }
  return out;
}

// Each path fills exactly one of `now` and `work`. The early returns put the argument error in
// `now` and leave `work` empty.
Call prepare(std::string_view name, const json& args, const AppHandlePtr& app) {
  Call call;
  if (name == "query") {
    auto n = required_text(args, "name", name);
    if (auto* e = std::get_if<Reply>(&n)) return {*e, {}};
    const json* a = member(args, "args");
    // Missing arguments become JSON null. The copy matters because `args` is only a reference and
    // the work may run after the caller has let go of it.
    json qargs = a ? *a : json();
    call.work = guarded([n = std::get<std::string>(std::move(n)), qargs = std::move(qargs)] {
      return from_result(query(n, qargs));
    }, false);
  } else if (name == "action_preview") {
    auto a = required_action(args, name);
    if (auto* e = std::get_if<Reply>(&a)) return {*e, {}};
    call.work = guarded([a = std::get<json>(std::move(a))] {
      auto plan = action_preview(a);
      if (!plan) return Reply::fail(plan.error());
      return Reply::success_json(std::move(plan).value());
    }, false);
  } else if (name == "action_execute") {
    auto a = required_action(args, name);
    if (auto* e = std::get_if<Reply>(&a)) return {*e, {}};
    auto c = optional_text(args, "confirm", name);
    if (auto* e = std::get_if<Reply>(&c)) return {*e, {}};
    // The digest of the plan the user was shown; null or absent: none.
    const json* d = member(args, "plan");
    // Kept as an optional value so the closure owns the digest; an absent or null "plan" leaves it
    // empty.
    std::optional<json> confirmed;
    if (d && !d->is_null()) confirmed = *d;
    call.work = guarded([a = std::get<json>(std::move(a)), c = std::get<std::optional<std::string>>(std::move(c)),
                         confirmed = std::move(confirmed)] {
      // The pointer leads into the closure's own copy, so it holds for this call only as long as
      // the closure lives.
      auto id = action_execute(a, c, confirmed ? &*confirmed : nullptr);
      if (!id) return Reply::fail(id.error());
      return Reply::success(json(std::move(id).value()));
    }, false);
  } else if (name == "app_ready") {
    // Capturing the shared handle keeps the application object alive until the work is done. With
    // no handle there is nothing to reveal, and the call still succeeds.
    call.work = guarded([app] {
      if (app) app_ready(*app);
      return Reply::success(nullptr);
    }, true);
  } else if (name == "task_get") {
    auto id = required_text(args, "id", name);
    if (auto* e = std::get_if<Reply>(&id)) return {*e, {}};
    call.now = Reply::success_json(task_get(std::get<std::string>(id)));
  } else if (name == "tasks_list") {
    call.now = Reply::success_json(tasks_list());
  } else if (name == "task_cancel") {
    auto id = required_text(args, "id", name);
    if (auto* e = std::get_if<Reply>(&id)) return {*e, {}};
    auto err = task_cancel(std::get<std::string>(id));
    // The optional carries the reason a cancel failed; an empty one means success and is answered
    // with null.
    call.now = err ? Reply::fail_text(*err) : Reply::success(nullptr);
  } else if (name == "log_ui_error") {
    auto m = required_text(args, "message", name);
    if (auto* e = std::get_if<Reply>(&m)) return {*e, {}};
    auto c = optional_text(args, "context", name);
    if (auto* e = std::get_if<Reply>(&c)) return {*e, {}};
    log_ui_error(std::get<std::string>(m), std::get<std::optional<std::string>>(c));
    call.now = Reply::success(nullptr);
  } else {
    call.now = Reply::fail_text(fmt::format("unknown command '{}'", name));
  }
  return call;
}

}  // namespace window::ipc::commands

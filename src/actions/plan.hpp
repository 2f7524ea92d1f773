#pragma once
// The plan record: the preview of one action that the planner builds, the
// front end shows and the executor follows. Written only, never read back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/json_fwd.hpp"
#include "core/risk.hpp"

namespace actions {

using core::Risk;
using core::risk_name;
enum class ProgressParser : std::uint8_t { None, AptStatusFd, Percent, Lines };

std::string_view progress_name(ProgressParser p);
// A risk on its own in a JSON value: its name as a string.
core::json risk_value(Risk r);

// One argument word as a planner hands it to a step. Text written in the
// planner's own code (a literal) is marked as an option; any other text is a
// value, and the executor refuses a value that begins with "-", which the
// program would read as an option, unless it follows the planner's own "--".
// An option built at run time ("--label=" + label) is marked with `opt`.
struct Arg {
  std::string text;
  bool option = false;

  Arg(const char* own) : text(own), option(true) {}
  Arg(std::string value) : text(std::move(value)) {}

  static Arg opt(std::string text) {
    Arg a(std::move(text));
    a.option = true;
    return a;
  }
};

// One external program the executor runs. Only prog, args and progress are
// ever written; the rest is for starting it.
struct Step {
  std::string prog;
  std::vector<std::string> args;
  // Whether each word of args is marked as an option (a word past the end of
  // this list is not); kept in step by `arg` and `make`.
  std::vector<bool> options;
  std::vector<std::int32_t> ok_codes{0};  // exit codes counted as success
  std::vector<std::pair<std::string, std::string>> env;
  std::optional<std::string> stdin_secret;  // never shown, logged or written
  ProgressParser progress = ProgressParser::Lines;
  // The folder the program starts in (the runner's own when absent); never
  // written or shown.
  std::optional<std::string> cwd;

  static Step make(std::string prog, std::vector<Arg> words) {
    Step s;
    s.prog = std::move(prog);
    for (auto& w : words) s.arg(std::move(w));
    return s;
  }

  Step& arg(Arg word) {
    options.resize(args.size(), false);
    args.push_back(std::move(word.text));
    options.push_back(word.option);
    return *this;
  }

  bool operator==(const Step&) const = default;
};

// Refuses a step with a value word that begins with "-" before its own "--":
// invalid_input naming the program and the word.
core::AppResult<void> check_option_words(const Step& step);

struct Plan {
  std::string module;
  std::string title;
  std::string summary;
  std::vector<std::string> details;
  std::vector<std::string> warnings;
  Risk risk = Risk::Low;
  bool privileged = false;
  bool polkit = false;
  bool cancellable = false;
  std::optional<std::string> confirm_phrase;
  std::vector<Step> steps;
  bool native = false;
  std::optional<std::string> recovery;
  std::optional<std::string> undo;
  std::vector<std::string> commands;
  // The packages the run would take away, as the simulation named them; part
  // of what the user confirms, not of the plan's JSON.
  std::vector<std::string> removes;

  // A fresh plan: empty lists, no optional texts, flags false, risk low.
  static Plan make(std::string module, std::string title, std::string summary);

  // Builders for chaining; each returns the plan it changed.
  Plan& detail(std::string line) & { details.push_back(std::move(line)); return *this; }
  Plan&& detail(std::string line) && { return std::move(detail(std::move(line))); }
  Plan& extend_details(std::vector<std::string> lines) &;
  Plan&& extend_details(std::vector<std::string> lines) && {
    return std::move(extend_details(std::move(lines)));
  }
  Plan& warn(std::string line) & { warnings.push_back(std::move(line)); return *this; }
  Plan&& warn(std::string line) && { return std::move(warn(std::move(line))); }
  Plan& set_confirm(std::string text) & { confirm_phrase = std::move(text); return *this; }
  Plan&& set_confirm(std::string text) && { return std::move(set_confirm(std::move(text))); }
  Plan& set_recovery(std::string text) & { recovery = std::move(text); return *this; }
  Plan&& set_recovery(std::string text) && { return std::move(set_recovery(std::move(text))); }
  Plan& set_undo(std::string text) & { undo = std::move(text); return *this; }
  Plan&& set_undo(std::string text) && { return std::move(set_undo(std::move(text))); }
  Plan& add_step(Step step) & { steps.push_back(std::move(step)); return *this; }
  Plan&& add_step(Step step) && { return std::move(add_step(std::move(step))); }

  // The planner's last word on a plan: `commands` replaced by one preview
  // line per step, or by the native note for a native plan without steps.
  core::AppResult<Plan> finish() &&;

  // Compact JSON text of all fifteen members in declared order.
  std::string serialize() const;

  bool operator==(const Plan&) const = default;
};

}  // namespace actions

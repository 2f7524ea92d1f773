/*
 * Creates plans, screens the argument words of a step and writes a plan out as compact JSON. A
 * plan starts from make with its three texts and is then filled in by its owner through its fields
 * or extend_details; serialize reads the result without changing it. The word check stands apart
 * from this: neither make nor serialize runs it, so a caller has to ask for it per step.
 */
#include "actions/plan.hpp"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/util/enum_names.hpp"
#include "core/util/redact.hpp"

namespace actions {
namespace {

constexpr auto kParsers = core::util::enum_names<ProgressParser>("none", "apt_status_fd", "percent", "lines");

// No text becomes a JSON null, so the key is still written and a reader of the plan finds the same
// set of keys each time.
core::ordered_json opt_text(const std::optional<std::string>& t) {
  return t ? core::ordered_json(*t) : core::ordered_json();
}

}  // namespace

std::string_view progress_name(ProgressParser p) { return kParsers.name(p); }
core::json risk_value(Risk r) { return core::json(risk_name(r)); }

// Refuses a value that the program could mistake for an option. options runs parallel to args and
// may be shorter; a word without an entry counts as a value, the stricter reading. With args
// {"install", "-x"} and options {false}, the second word has no entry and is refused. With args
// {"-y", "--", "-x"} and options {true, true}, the check ends at "--" and "-x" is accepted as an
// operand.
core::AppResult<void> check_option_words(const Step& step) {
  for (size_t i = 0; i < step.args.size(); ++i) {
    const bool option = i < step.options.size() && step.options[i];
    const std::string& word = step.args[i];
    // Past the planner's "--" the program reads every word as an operand.
    if (option && word == "--") return {};
    // A "--" that is not marked as an option is refused here as well, so a supplied value cannot
    // end the check early. The word passes through redact before it enters the message.
    if (!option && word.starts_with('-'))
      return core::AppError::invalid(fmt::format("Refused argument \"{}\" for {}: a value may not begin with \"-\"",
                                                 core::util::redact(word), step.prog));
  }
  return {};
}

// Sets the three texts and nothing else; the remaining fields keep the defaults of Plan until the
// caller changes them.
Plan Plan::make(std::string module, std::string title, std::string summary) {
  Plan p;
  p.module = std::move(module);
  p.title = std::move(title);
  p.summary = std::move(summary);
  return p;
}

// Appends after the details already present. The & qualifier restricts the call to a named plan,
// so the returned reference cannot be taken from a temporary that is about to vanish.
Plan& Plan::extend_details(std::vector<std::string> lines) & {
  for (auto& l : lines) details.push_back(std::move(l));
  return *this;
}

// ordered_json keeps insertion order, so the keys appear in the text in the order written below;
// moving a line changes the output.
std::string Plan::serialize() const {
  // Starts as an explicit array so that a plan without steps gives [] and not null.
  core::ordered_json list = core::ordered_json::array();
  // The options marks of a step are not part of the output; a reader of the text sees the words
  // alone.
  for (const auto& s : steps)
    list.push_back({{"prog", s.prog}, {"args", s.args}, {"progress", progress_name(s.progress)}});
  const core::ordered_json o = {
      {"module", module},
      {"title", title},
      {"summary", summary},
      {"details", details},
      {"warnings", warnings},
      {"risk", risk_name(risk)},
      {"privileged", privileged},
      {"polkit", polkit},
      {"cancellable", cancellable},
      {"confirm_phrase", opt_text(confirm_phrase)},
      {"steps", std::move(list)},
      {"native", native},
      {"recovery", opt_text(recovery)},
      {"undo", opt_text(undo)},
      {"commands", commands},
  };
  return core::json_io::dump_compact(o);
}

}  // namespace actions

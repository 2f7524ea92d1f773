#include "actions/plan.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "actions/wire.hpp"
#include "core/util/enum_names.hpp"

namespace actions {
namespace {

constexpr auto kRisks = core::util::enum_names<Risk>("low", "medium", "high", "critical");
constexpr auto kParsers = core::util::enum_names<ProgressParser>("none", "apt_status_fd", "percent", "lines");

void member(std::string& out, std::string_view key, bool first = false) {
  if (!first) out += ',';
  wire::append_string(out, key);
  out += ':';
}

void opt_text(std::string& out, const std::optional<std::string>& t) {
  if (t)
    wire::append_string(out, *t);
  else
    out += "null";
}

void boolean(std::string& out, bool b) { out += b ? "true" : "false"; }

}  // namespace

std::string_view risk_name(Risk r) { return kRisks.name(r); }
std::string_view progress_name(ProgressParser p) { return kParsers.name(p); }
core::json risk_value(Risk r) { return core::json(std::string(risk_name(r))); }

Plan Plan::make(std::string module, std::string title, std::string summary) {
  Plan p;
  p.module = std::move(module);
  p.title = std::move(title);
  p.summary = std::move(summary);
  return p;
}

Plan& Plan::extend_details(std::vector<std::string> lines) & {
  for (auto& l : lines) details.push_back(std::move(l));
  return *this;
}

std::string Plan::serialize() const {
  std::string out = "{";
  member(out, "module", true);
  wire::append_string(out, module);
  member(out, "title");
  wire::append_string(out, title);
  member(out, "summary");
  wire::append_string(out, summary);
  member(out, "details");
  wire::append_string_list(out, details);
  member(out, "warnings");
  wire::append_string_list(out, warnings);
  member(out, "risk");
  wire::append_string(out, risk_name(risk));
  member(out, "privileged");
  boolean(out, privileged);
  member(out, "polkit");
  boolean(out, polkit);
  member(out, "cancellable");
  boolean(out, cancellable);
  member(out, "confirm_phrase");
  opt_text(out, confirm_phrase);
  member(out, "steps");
  out += '[';
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (i) out += ',';
    out += '{';
    member(out, "prog", true);
    wire::append_string(out, steps[i].prog);
    member(out, "args");
    wire::append_string_list(out, steps[i].args);
    member(out, "progress");
    wire::append_string(out, progress_name(steps[i].progress));
    out += '}';
  }
  out += ']';
  member(out, "native");
  boolean(out, native);
  member(out, "recovery");
  opt_text(out, recovery);
  member(out, "undo");
  opt_text(out, undo);
  member(out, "commands");
  wire::append_string_list(out, commands);
  out += '}';
  return out;
}

}  // namespace actions

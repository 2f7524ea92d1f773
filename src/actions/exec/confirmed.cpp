// What the user confirmed of a plan, and how a fresh plan of the same action
// is held against it before anything runs.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "actions/exec.hpp"
#include "core/util/text.hpp"

namespace actions::exec {
namespace {

// These six names are the whole shape of a digest: plan_digest writes them and read_digest refuses
// a value with one more or one fewer. A member added on one side only would get the digests made
// here refused as unknown or missing.
constexpr const char* kMembers[] = {"kind", "arguments", "risk", "confirm_phrase", "removes", "commands"};

// Anything that is not an array gives an empty list, and items that are not text are skipped, so
// plan_change can also word a difference for a malformed digest.
std::vector<std::string> texts_of(const core::json& v) {
  std::vector<std::string> out;
  if (v.is_array())
    for (const auto& t : v)
      if (t.is_string()) out.push_back(t.get<std::string>());
  return out;
}

std::string packages(size_t n) { return n == 1 ? "1 more package" : fmt::format("{} more packages", n); }

}  // namespace

// The kind is taken out of the arguments because it has a member of its own. Since the arguments
// come from the redacted action, the digest can be shown and sent back without the full action.
core::json plan_digest(const Action& action, const Plan& plan) {
  core::json args = action.redacted();
  if (args.is_object()) args.erase("kind");
  core::json d = core::json::object();
  d["kind"] = std::string(action.kind());
  d["arguments"] = std::move(args);
  d["risk"] = std::string(risk_name(plan.risk));
  // A plan without a phrase gets an explicit null, as read_digest insists on the member being
  // there.
  d["confirm_phrase"] = plan.confirm_phrase ? core::json(*plan.confirm_phrase) : core::json();
  d["removes"] = plan.removes;
  d["commands"] = plan.commands;
  return d;
}

core::AppResult<core::json> read_digest(const core::json& value) {
  auto bad = [](std::string why) {
    return core::AppError::invalid(fmt::format("The confirmed plan cannot be read: {}", why));
  };
  if (!value.is_object()) return bad("it is not an object");
  // The key comes from the caller and may hold broken UTF-8, so it is repaired before it goes into
  // the message.
  for (const auto& [key, v] : value.items())
    if (std::find(std::begin(kMembers), std::end(kMembers), key) == std::end(kMembers))
      return bad(fmt::format("unknown member \"{}\"", core::util::repair_utf8(key)));
  // Presence is settled first because indexing a const JSON object with a missing key is undefined
  // in nlohmann::json.
  for (const char* key : kMembers)
    if (!value.contains(key)) return bad(fmt::format("member \"{}\" is missing", key));
  const auto& phrase = value["confirm_phrase"];
  if (!value["kind"].is_string() || !value["risk"].is_string() || !(phrase.is_null() || phrase.is_string()) ||
      !value["removes"].is_array() || !value["commands"].is_array())
    return bad("a member has the wrong type");
  for (const char* key : {"removes", "commands"})
    for (const auto& t : value[key])
      if (!t.is_string()) return bad(fmt::format("\"{}\" holds something other than text", key));
  return value;
}

// Returns nothing when both digests are equal, otherwise one sentence that lists the differences
// found.
std::optional<std::string> plan_change(const core::json& confirmed, const core::json& fresh) {
  if (confirmed == fresh) return std::nullopt;
  std::vector<std::string> what;
  const auto member = [](const core::json& d, const char* key) {
    return d.is_object() && d.contains(key) ? d[key] : core::json();
  };
  if (member(confirmed, "kind") != member(fresh, "kind")) {
    what.emplace_back("it is another action");
  } else if (core::json a = member(confirmed, "arguments"), b = member(fresh, "arguments"); a != b) {
    // Both are copies, so erasing is harmless. With start_time 100 confirmed, 900 now and all else
    // equal, they match after the erase: the same arguments now point at another process.
    if (a.is_object() && b.is_object()) {
      a.erase("start_time");
      b.erase("start_time");
    }
    what.emplace_back(a == b ? "the process you chose is no longer running" : "its arguments are different");
  }
  // Counts are compared before names: 2 confirmed and 5 now reads "3 more packages would be
  // removed". The names are listed only when the counts are equal, and a different order counts as
  // a difference too.
  const auto was = texts_of(member(confirmed, "removes")), now = texts_of(member(fresh, "removes"));
  if (now.size() > was.size())
    what.push_back(packages(now.size() - was.size()) + " would be removed");
  else if (now.size() < was.size())
    what.push_back(fmt::format("{} fewer package{} would be removed", was.size() - now.size(),
                               was.size() - now.size() == 1 ? "" : "s"));
  else if (was != now)
    what.push_back(fmt::format("other packages would be removed ({})", fmt::join(now, ", ")));
  if (const auto r = member(fresh, "risk"); member(confirmed, "risk") != r)
    what.push_back(fmt::format("the risk is now {}", r.is_string() ? r.get<std::string>() : "unknown"));
  if (const auto p = member(fresh, "confirm_phrase"); member(confirmed, "confirm_phrase") != p)
    what.push_back(p.is_string() ? fmt::format("it now asks you to type '{}'", p.get<std::string>())
                                 : std::string("it no longer asks for a confirmation phrase"));
  if (member(confirmed, "commands") != member(fresh, "commands")) what.emplace_back("the commands it runs are different");
  // Reached when the digests differ in a way the checks above do not name, such as an extra
  // member. The sentence must still give a reason.
  if (what.empty()) what.emplace_back("it is not the plan you were shown");
  return fmt::format("The plan changed since you confirmed it: {}. Review it again.", fmt::join(what, ", "));
}

core::AppResult<void> check_confirmed(const core::json& confirmed, const core::json& fresh) {
  if (auto change = plan_change(confirmed, fresh))
    return core::AppError::make(core::ErrorCode::InvalidInput, *change);
  return {};
}

}  // namespace actions::exec

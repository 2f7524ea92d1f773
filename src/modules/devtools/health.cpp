/*
 * Turns the replies of several other queries into a fixed list of pass or warn rows. health runs
 * those queries one after another, keeps each reply's data alive in a local, and passes references
 * to health_checks, which does no I/O and can be run on made-up inputs. Missing or oddly typed
 * members do not throw; each check decides what an unknown value means for it.
 */
#include "modules/devtools/health.hpp"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "core/util/json_members.hpp"
#include "core/util/numbers.hpp"
#include "core/util/plural.hpp"
#include "modules/containers/docker.hpp"
#include "modules/settings/environment.hpp"
#include "modules/devtools/git.hpp"
#include "modules/devtools/inventory.hpp"
#include "modules/security/ssh_keys.hpp"

namespace devtools {
using core::json;
using core::util::member_or_null;
using core::util::text_member;

namespace {

// The bound is inclusive: 65536 watches pass, 65535 warn.
constexpr uint64_t kEnoughWatches = 65536;

// is_true and is_false are not opposites: for null or any non-boolean both return false. A check
// can therefore react to a definite answer and leave an unknown one alone.
bool is_true(const json& v) { return v.is_boolean() && v.get<bool>(); }
bool is_false(const json& v) { return v.is_boolean() && !v.get<bool>(); }

// The command must appear in a row that is also marked installed, since the inventory keeps rows
// for tools it did not find. A null tools value counts as nothing installed.
bool installed(const json& tools, std::string_view command) {
  if (!tools.is_array()) return false;
  for (const auto& row : tools) {
    const json& c = member_or_null(row, "command");
    if (c.is_string() && c.get_ref<const std::string&>() == command && is_true(member_or_null(row, "installed")))
      return true;
  }
  return false;
}

json check(std::string_view name, bool pass, std::string detail) {
  return {{"check", name}, {"status", pass ? "pass" : "warn"}, {"detail", std::move(detail)}};
}

// Returns a copy on purpose: callers pass a temporary envelope, and a reference into it would
// dangle once the statement ends.
json data_of(const core::Envelope& reply) { return member_or_null(reply.value, "data"); }

// "Ann <ann@example.org>" when both are set; otherwise what is there and what is missing, never a bare "<>".
std::string identity_text(const json& git) {
  const std::string name = text_member(git, "user_name"), email = text_member(git, "user_email");
  if (!name.empty() && !email.empty()) return fmt::format("{} <{}>", name, email);
  if (!name.empty()) return fmt::format("{}, no email set", name);
  if (!email.empty()) return fmt::format("{}, no name set", email);
  return "No name or email set";
}

}  // namespace

json health_checks(const HealthInputs& in) {
  json rows = json::array();

  const json &name = member_or_null(in.git, "user_name"), &email = member_or_null(in.git, "user_email");
  rows.push_back(check("Git identity configured", name.is_string() && email.is_string(),
                       identity_text(in.git)));
  // Warns only on a definite true, so a Git reply without this member passes.
  rows.push_back(check("No plaintext Git credentials", !is_true(member_or_null(in.git, "plaintext_credentials_file")),
                       "~/.git-credentials"));
  rows.push_back(check("Build essentials", installed(in.tools, "gcc") && installed(in.tools, "make"),
                       "gcc + make (sudo apt install build-essential)"));

  const json& entries = member_or_null(in.path, "entries");
  // Both flags start true and are only ever cleared, so an empty or absent entries list passes
  // both PATH checks.
  bool hygienic = true, all_exist = true;
  if (entries.is_array())
    for (const auto& e : entries) {
      if (is_true(member_or_null(e, "world_writable")) || is_true(member_or_null(e, "relative"))) hygienic = false;
      if (is_false(member_or_null(e, "exists"))) all_exist = false;
    }
  rows.push_back(check("PATH has no world-writable or relative entries", hygienic, ""));
  rows.push_back(check("PATH has no missing directories", all_exist, ""));

  // Without Docker there is nothing to set up, so the row passes with its own detail text; leaving
  // it out would change the fixed number of rows.
  if (installed(in.tools, "docker"))
    rows.push_back(check("Docker usable without sudo", in.docker_available, "docker group / daemon"));
  else
    rows.push_back(check("Docker usable without sudo", true, "Docker not installed"));

  const json& keys = member_or_null(in.ssh, "keys");
  const size_t key_count = keys.is_array() ? keys.size() : 0;
  // Only a definite false clears this; a key whose protection is null does not. With no keys at
  // all this check passes and the presence check above it warns.
  bool protected_keys = true;
  if (keys.is_array())
    for (const auto& k : keys)
      if (is_false(member_or_null(k, "passphrase_protected"))) protected_keys = false;
  rows.push_back(check("SSH key present for Git hosting", key_count > 0, core::util::count_of(key_count, "key")));
  rows.push_back(check("SSH private keys passphrase-protected", protected_keys,
                       "Unprotected keys can be used by anyone who copies them"));

  // An unreadable file and text that is not a number both become 0, which warns and shows
  // max_user_watches=0.
  const uint64_t watches = in.max_user_watches ? core::util::parse_u64(*in.max_user_watches).value_or(0) : 0;
  rows.push_back(check("inotify watches sufficient for IDEs/bundlers", watches >= kEnoughWatches,
                       fmt::format("max_user_watches={}", watches)));
  return rows;
}

core::Envelope health(const core::Host& host) {
  const json inventory_data = data_of(inventory(host));
  const json git_reply = data_of(git(host));
  const json path_reply = data_of(settings::path(host));
  // Any status other than "available", a missing one included, counts as Docker not being usable.
  const bool docker_available =
      member_or_null(member_or_null(containers::overview(containers::engine_of(host)).value, "_availability"),
                     "status") == "available";
  const json ssh_reply = data_of(security::ssh_keys(host));
  // HealthInputs holds references for its JSON members, so the locals above must outlive it. The
  // values are matched by position and have to follow the order in which the struct declares its
  // fields.
  const HealthInputs in{member_or_null(inventory_data, "tools"), git_reply,         path_reply, docker_available,
                        ssh_reply,  core::util::read_trimmed(host.path("/proc/sys/fs/inotify/max_user_watches"))};
  return core::envelope::ok({{"checks", health_checks(in)}});
}

}  // namespace devtools

// Checks for containers, Bluetooth and audio devices, accounts, and the host
// name, time zone and time synchronisation.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <variant>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "actions/verify/checks.hpp"
#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "modules/containers/engine.hpp"
#include "modules/mod.hpp"
#include "modules/users/accounts.hpp"

namespace actions::verify {
using namespace std::chrono_literals;

// A plain substring search, so the indentation bluetoothctl puts before "Paired: yes" does not
// matter.
bool has_yes_line(std::string_view text, std::string_view property) {
  return text.find(fmt::format("{}: yes", property)) != std::string_view::npos;
}

namespace {

// Standard output, or the empty text when the program could not run or failed.
std::string output(std::string_view program, const std::vector<std::string>& args) {
  auto r = core::exec::run(program, args, 30s);
  return r && r->code == 0 ? std::move(r->out) : std::string();
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + texts[i];
  return out;
}

// Words count from zero, and a text with too few of them gives an empty word instead of an
// out-of-range access.
std::string nth_word(std::string_view text, size_t n) {
  auto words = core::util::split_words(text);
  return n < words.size() ? std::string(words[n]) : std::string();
}

// Remove has no state to compare with: its callers branch off before they get here. Leaving out a
// default case lets the compiler warn when an operation is added.
const char* expected_state(ContainerOp op) {
  switch (op) {
    case ContainerOp::Start:
    case ContainerOp::Restart:
    case ContainerOp::Unpause: return "running";
    case ContainerOp::Stop: return "exited";
    case ContainerOp::Pause: return "paused";
    case ContainerOp::Remove: break;
  }
  return "";
}

Verification state_check(const std::string& state, ContainerOp op, bool podman) {
  const char* want = expected_state(op);
  // For Stop, Podman may say stopped or exited and both pass, while Docker has to say exited. An
  // empty state, left by a failed lookup, matches none of the states wanted here and fails.
  bool ok = state == want || (podman && op == ContainerOp::Stop && state == "stopped");
  return Verification::pick(ok, fmt::format("Container is {}", state),
                            fmt::format("Container is {} (expected {})", state, want));
}

// A removal counts only when the engine itself says the object is unknown;
// an engine that cannot be asked proves nothing.
Verification removal_check(const core::AppResult<core::json>& presence, const char* gone, const char* still,
                           const char* what) {
  if (presence) return Verification::failed(still);
  if (containers::engine_says_missing(presence.error())) return Verification::verified(gone);
  return Verification::failed(fmt::format("Could not confirm the {} is gone: {}", what, presence.error().message));
}

// Reads State.Status from the engine's inspect record. For a removal the record's mere presence,
// or the error in its place, decides. Otherwise an absent or oddly typed field leaves the state
// empty, and state_check then fails it.
Verification docker_check(const Docker& a) {
  auto record = containers::inspect(a.id);
  if (a.op == ContainerOp::Remove)
    return removal_check(record, "Container removed", "Container still exists", "container");
  std::string state;
  if (record && record->is_object()) {
    auto s = record->find("State");
    if (s != record->end() && s->is_object()) {
      auto st = s->find("Status");
      if (st != s->end() && st->is_string()) state = st->get<std::string>();
    }
  }
  return state_check(state, a.op, false);
}

Verification podman_check(const Podman& a) {
  auto state = containers::podman_state(core::host(), a.id);
  // Podman answers with an optional state: none means removed for Remove, and an empty state,
  // which fails, for the other operations.
  if (a.op == ContainerOp::Remove) return Verification::pick(!state, "Container removed", "Container still exists");
  return state_check(state.value_or(""), a.op, true);
}

Verification volume_check(const DockerVolumeRemove& a) {
  // The name becomes part of the request path: only a plain name is asked.
  core::AppResult<core::json> presence = core::AppError::make(core::ErrorCode::InvalidInput, "invalid volume name");
  // A refused name keeps the error set above, so no request is sent and removal_check judges that
  // error.
  if (core::util::validate_container_id(a.name))
    presence = containers::engine_request("GET", fmt::format("/volumes/{}", a.name));
  return removal_check(presence, "Volume deleted", "Volume still exists", "volume");
}

// nlohmann's integer test also accepts unsigned numbers, so those are read first at full range. A
// negative size is clamped to 0, because a direct cast would turn -1 into a huge byte count.
uint64_t before_df(const std::optional<core::json>& before) {
  if (!before || !before->is_object()) return 0;
  auto it = before->find("df");
  if (it == before->end() || !it->is_number_integer()) return 0;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  return static_cast<uint64_t>(std::max<int64_t>(0, it->get<int64_t>()));
}

Verification bt_device_check(const BtDevice& a) {
  // One info run serves the operations below: each looks for the property it changes, and remove
  // looks at pairing.
  const std::string s = output("bluetoothctl", {"info", a.address});
  if (a.op == "pair") return Verification::pick(has_yes_line(s, "Paired"), "Paired", "Not paired");
  if (a.op == "trust") return Verification::pick(has_yes_line(s, "Trusted"), "Trusted", "Not trusted");
  if (a.op == "remove") return Verification::pick(!has_yes_line(s, "Paired"), "Removed", "Still paired");
  if (a.op == "connect") return Verification::pick(has_yes_line(s, "Connected"), "Connected", "Not connected");
  if (a.op == "disconnect")
    return Verification::pick(!has_yes_line(s, "Connected"), "Disconnected", "Still connected");
  return Verification::unverifiable("No probe");
}

// The volume wpctl reports, in percent; -100 when it gives no number.
double measured_volume(const std::string& s) {
  std::string word = nth_word(s, 1);
  double v = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  // The whole word has to be a finite number: 0.45 gives 45, while 0.45x leaves end short of the
  // word's end and gives -100. That value lies far below 0, so the comparison with the asked
  // percentage fails.
  if (word.empty() || ec != std::errc() || end != word.data() + word.size() || !std::isfinite(v)) return -100;
  return v * 100;
}

Verification audio_volume_check(const AudioVolume& a) {
  double v = measured_volume(output("wpctl", {"get-volume", std::to_string(a.id)}));
  std::string text = fmt::format("Volume {:.0f}%", v);
  // Rounded and then allowed to differ by one point: with 46 asked, 45 passes and 44 does not.
  return Verification::pick(std::fabs(std::round(v) - static_cast<double>(a.percent)) < 2, text, text);
}

}  // namespace

Verification SystemChecks::operator()(const Docker& a) const { return docker_check(a); }

Verification SystemChecks::operator()(const Podman& a) const { return podman_check(a); }

// A prune may rightly free nothing, so this reports the usage before and after and does not judge
// it; a missing snapshot shows as 0 before.
Verification SystemChecks::operator()(const DockerPrune&) const {
  return Verification::verified(fmt::format("Docker disk usage {} → {}", modules::fmt_bytes(before_df(before)),
                                            modules::fmt_bytes(containers::docker_disk_total())));
}

Verification SystemChecks::operator()(const DockerVolumeRemove& a) const { return volume_check(a); }

// Looks for the wanted state's own line, "Powered: yes" or "Powered: no", so empty output fails in
// both directions.
Verification SystemChecks::operator()(const BtPower& a) const {
  return Verification::pick(
      output("bluetoothctl", {"show"}).find(fmt::format("Powered: {}", a.on ? "yes" : "no")) != std::string::npos,
      "Adapter state updated", "Adapter state unchanged");
}

Verification SystemChecks::operator()(const BtDevice& a) const { return bt_device_check(a); }

Verification SystemChecks::operator()(const AudioVolume& a) const { return audio_volume_check(a); }

Verification SystemChecks::operator()(const AudioMute& a) const {
  std::string s = output("wpctl", {"get-volume", std::to_string(a.id)});
  std::string text = core::util::trim(s);
  // wpctl adds a MUTED mark after the volume when the node is muted; comparing its presence with
  // the asked value covers muting and unmuting.
  return Verification::pick((s.find("MUTED") != std::string::npos) == a.mute, text, text);
}

Verification SystemChecks::operator()(const UserCreate& a) const {
  return Verification::pick(users::user_exists(a.name, core::host()), fmt::format("User {} exists", a.name),
                            "User not found");
}

Verification SystemChecks::operator()(const UserDelete& a) const {
  return Verification::pick(!users::user_exists(a.name, core::host()), fmt::format("User {} deleted", a.name),
                            "User still exists");
}

Verification SystemChecks::operator()(const UserLock& a) const {
  std::string s = output("passwd", {"-S", a.name});
  std::string text = core::util::trim(s);
  // The second field of passwd -S is L for a locked password; P and NP both count as unlocked.
  return Verification::pick((nth_word(s, 1) == "L") == a.locked, text, text);
}

Verification SystemChecks::operator()(const UserGroup& a) const {
  auto groups = users::user_groups(a.name, core::host());
  bool member = std::find(groups.begin(), groups.end(), a.group) != groups.end();
  std::string text = fmt::format("Groups: {}", joined(groups));
  // One comparison serves joining and leaving: membership has to equal the asked direction, and
  // the group list is shown either way.
  return Verification::pick(member == a.add, text, text);
}

Verification SystemChecks::operator()(const SetHostname& a) const {
  // The kernel's live name, from the same source before_snapshot reads.
  std::string h = core::util::read_trimmed("/proc/sys/kernel/hostname").value_or("");
  std::string text = fmt::format("Hostname is {}", h);
  return Verification::pick(h == a.hostname, text, text);
}

Verification SystemChecks::operator()(const SetTimezone& a) const {
  // --value prints the bare zone name, without "Timezone=" in front, so after trimming it compares
  // directly with the asked zone.
  std::string z = core::util::trim(output("timedatectl", {"show", "-p", "Timezone", "--value"}));
  std::string text = fmt::format("Timezone {}", z);
  return Verification::pick(z == a.timezone, text, text);
}

Verification SystemChecks::operator()(const SetNtp& a) const {
  std::string n = core::util::trim(output("timedatectl", {"show", "-p", "NTP", "--value"}));
  std::string text = fmt::format("NTP={}", n);
  return Verification::pick((n == "yes") == a.enabled, text, text);
}

}  // namespace actions::verify

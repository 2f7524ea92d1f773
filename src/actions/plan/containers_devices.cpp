// Container, virtual-machine and device plans.
#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

#include <fmt/core.h>

#include "actions/action.hpp"
#include "actions/plan/arms.hpp"
#include "actions/plan/routines.hpp"
#include "modules/peripherals/displays.hpp"
#include "core/util/numbers.hpp"
#include "core/util/regex.hpp"
#include "core/util/validate.hpp"

namespace actions::plan {
namespace {

using core::AppError;
using core::AppResult;
using core::ErrorCode;
namespace fs = std::filesystem;


template <size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// Whole-text match ("$" only at the very end) or the "Invalid {label}" error.
AppResult<void> pattern(const core::util::Regex& re, std::string_view value, std::string_view label) {
  return core::util::ensure_valid(re.search(value), label, value);
}

// Without the end-only option a dollar sign can also match before a final newline, and a name
// ending in one would slip through.
core::util::Regex anchored(std::string_view p) { return core::util::Regex(p, core::util::Regex::kDollarEndOnly); }

// Names handed to virsh and CUPS tools as operands begin with a letter or a
// digit, so none of them can be read as an option.
AppResult<void> libvirt_name(std::string_view value, std::string_view label) {
  // One to 64 characters, so vm-1.test passes and -vm or an empty name fails. Being static, the
  // pattern is built once, on the first call.
  static const auto re = anchored(R"(^[A-Za-z0-9][A-Za-z0-9_.\-]{0,63}$)");
  return pattern(re, value, label);
}
AppResult<void> printer_name(std::string_view value) {
  static const auto re = anchored(R"(^[A-Za-z0-9][A-Za-z0-9_.\-]{0,126}$)");
  return pattern(re, value, "printer");
}

constexpr std::array<std::string_view, 6> kComposeOps = {"up", "down", "restart", "pull", "stop", "start"};
// The compose plan needs any one of these in the folder; their order makes no difference.
constexpr std::array<std::string_view, 4> kComposeFiles = {"compose.yaml", "compose.yml", "docker-compose.yml",
                                                           "docker-compose.yaml"};
constexpr std::array<std::string_view, 8> kBtOps = {"pair",       "trust",  "untrust", "connect",
                                                    "disconnect", "remove", "block",   "unblock"};

// Ties the caller's word to the virsh subcommand and to the risk the plan shows. A new operation
// is one more row, unless it also needs a warning of its own in vm_snapshot.
struct SnapshotOp {
  std::string_view op;
  std::string_view subcommand;
  Risk risk;
};
constexpr SnapshotOp kSnapshotOps[] = {
    {"create", "snapshot-create-as", Risk::Low},
    {"revert", "snapshot-revert", Risk::High},
    {"delete", "snapshot-delete", Risk::Medium},
};

std::string_view virsh_word(VmOp op) {
  switch (op) {
    case VmOp::Start: return "start";
    case VmOp::Shutdown: return "shutdown";
    case VmOp::Reboot: return "reboot";
    // virsh calls a hard power-off destroy; it stops the guest at once but deletes neither its
    // definition nor its disks.
    case VmOp::ForceOff: return "destroy";
    case VmOp::Suspend: return "suspend";
    case VmOp::Resume: return "resume";
  }
  // Reached only with a value that no case names; the word is then empty.
  return "";
}

// Named outright because virsh run by an ordinary user otherwise connects to that user's own
// session instance, which does not list the system's machines.
constexpr std::string_view kLibvirt = "qemu:///system";
constexpr std::string_view kTestPage = "/usr/share/cups/data/testprint";

}  // namespace

// ---- containers and virtual machines ----

AppResult<Plan> docker_image_remove(const std::string& id) {
  std::string_view digits = id;
  while (digits.starts_with("sha256:")) digits.remove_prefix(7);
  // Only the text after the prefix is checked: sha256:ab12 is checked as ab12, while the plan
  // shows the id as given.
  if (auto r = core::util::validate_container_id(digits); !r) return std::move(r).error();
  Plan p = Plan::make("virtualization", "Remove image", id);
  p.native = true;
  p.risk = Risk::Medium;
  // The plan does not look up whether a container uses the image; it only tells the user.
  p.warn("Images used by containers cannot be removed.");
  return std::move(p).finish();
}

AppResult<Plan> compose(const std::string& dir, const std::string& op) {
  auto folder = core::util::validate_path(dir);
  if (!folder) return std::move(folder).error();
  if (!one_of(kComposeOps, op)) return AppError::invalid("Unsupported compose operation");
  // The error_code form keeps the test from throwing, so a folder that cannot be read counts as
  // one without a compose file.
  const bool found = std::any_of(kComposeFiles.begin(), kComposeFiles.end(), [&](std::string_view name) {
    std::error_code ec;
    return fs::is_regular_file(*folder / name, ec);
  });
  if (!found) return AppError::invalid("No compose file in that directory");
  Plan p = Plan::make("virtualization", fmt::format("docker compose {}", op), dir);
  p.cancellable = true;
  // The project directory comes before the operation since it is an option of compose itself. For
  // up the command ends as docker compose --project-directory DIR up -d.
  std::vector<Arg> args = {"compose", "--project-directory", dir, op};
  // Without -d, up stays attached to the containers' output and the step would last as long as
  // they run.
  if (op == "up") args.emplace_back("-d");
  p.add_step(Step::make("docker", std::move(args)));
  if (op == "down") {
    p.risk = Risk::Medium;
    p.detail("Containers and networks are removed; named volumes are kept (no -v).");
  }
  return std::move(p).finish();
}

AppResult<Plan> vm(const std::string& name, VmOp op, const Machine& m) {
  if (auto r = require_tool(m.host, "virsh"); !r) return std::move(r).error();
  if (auto r = libvirt_name(name, "VM name"); !r) return std::move(r).error();
  const std::string word(virsh_word(op));
  Plan p = Plan::make("virtualization", fmt::format("VM {}: {}", name, word), fmt::format("virsh {}", word));
  p.polkit = true;
  p.add_step(Step::make("virsh", {"-c", std::string(kLibvirt), word, name}));
  if (op == VmOp::ForceOff) {
    // Of the operations here only this one raises the risk and asks for typed text, since the
    // guest gets no chance to shut down.
    p.risk = Risk::High;
    p.warn("Like pulling the power cord: the guest may lose unsaved data.").set_confirm("FORCE OFF");
  }
  return std::move(p).finish();
}

AppResult<Plan> vm_snapshot(const std::string& name, const std::string& snapshot, const std::string& op,
                            const Machine& m) {
  if (auto r = require_tool(m.host, "virsh"); !r) return std::move(r).error();
  if (auto r = libvirt_name(name, "VM"); !r) return std::move(r).error();
  if (auto r = libvirt_name(snapshot, "snapshot"); !r) return std::move(r).error();
  auto it = std::find_if(std::begin(kSnapshotOps), std::end(kSnapshotOps), [&](const SnapshotOp& s) { return s.op == op; });
  if (it == std::end(kSnapshotOps)) return AppError::invalid("op");
  Plan p = Plan::make("virtualization", fmt::format("Snapshot {}: {}", op, snapshot), name);
  p.polkit = true;
  p.risk = it->risk;
  p.add_step(Step::make("virsh", {"-c", std::string(kLibvirt), std::string(it->subcommand), name, snapshot}));
  // Delete has its Medium risk from the table but no typed confirmation; reverting throws away the
  // current state, so it asks for one.
  if (op == "revert")
    p.warn("The VM returns to the snapshot state; changes since then are lost.").set_confirm("REVERT");
  return std::move(p).finish();
}

// ---- devices ----

AppResult<Plan> bt_power(bool on, const Machine& m) {
  if (auto r = require_tool(m.host, "bluetoothctl"); !r) return std::move(r).error();
  const char* state = on ? "on" : "off";
  Plan p = Plan::make("peripherals", fmt::format("Bluetooth {}", state), "bluetoothctl power");
  p.add_step(Step::make("bluetoothctl", {"power", state}));
  return std::move(p).finish();
}

AppResult<Plan> bt_scan(uint32_t seconds, const Machine& m) {
  if (auto r = require_tool(m.host, "bluetoothctl"); !r) return std::move(r).error();
  // Both ends are allowed: 3 and 60 pass, 2 and 61 are refused.
  if (seconds < 3 || seconds > 60) return AppError::invalid("3–60 seconds");
  Plan p = Plan::make("peripherals", "Scan for Bluetooth devices", fmt::format("Discover nearby devices for {}s", seconds));
  // bluetoothctl keeps the time itself: 10 gives bluetoothctl --timeout 10 scan on, with the
  // option ahead of the command.
  p.add_step(Step::make("bluetoothctl", {"--timeout", std::to_string(seconds), "scan", "on"}));
  return std::move(p).finish();
}

AppResult<Plan> bt_device(const std::string& address, const std::string& op, const Machine& m) {
  if (auto r = require_tool(m.host, "bluetoothctl"); !r) return std::move(r).error();
  if (auto r = core::util::validate_bluetooth_address(address); !r) return std::move(r).error();
  if (!one_of(kBtOps, op)) return AppError::invalid("Unsupported Bluetooth operation");
  Plan p = Plan::make("peripherals", fmt::format("Bluetooth {} {}", op, address), fmt::format("bluetoothctl {}", op));
  // Pairing or connecting may wait on a device that never answers, so the command is bounded to 20
  // seconds.
  p.add_step(Step::make("bluetoothctl", {"--timeout", "20", op, address}));
  // Removing also forgets the pairing, which is why it alone has a raised risk and a warning.
  if (op == "remove") {
    p.risk = Risk::Medium;
    p.warn("The device must be paired again to use it.");
  }
  return std::move(p).finish();
}

AppResult<Plan> audio_default(uint32_t id, const Machine& m) {
  if (auto r = require_tool(m.host, "wpctl"); !r) return std::move(r).error();
  Plan p = Plan::make("peripherals", fmt::format("Set default audio device #{}", id), "wpctl set-default");
  p.add_step(Step::make("wpctl", {"set-default", std::to_string(id)}));
  return std::move(p).finish();
}

AppResult<Plan> audio_volume(uint32_t id, uint32_t percent, const Machine& m) {
  if (auto r = require_tool(m.host, "wpctl"); !r) return std::move(r).error();
  // The type is unsigned, so only the upper end needs a test. 150 is allowed and 151 refused;
  // values above 100 amplify the sound.
  if (percent > 150) return AppError::invalid("Volume 0–150%");
  Plan p = Plan::make("peripherals", fmt::format("Volume {}%", percent), "wpctl set-volume");
  // The fraction with two decimals, exact: 7 gives 0.07, 150 gives 1.50.
  p.add_step(Step::make("wpctl", {"set-volume", std::to_string(id), fmt::format("{}.{:02}", percent / 100, percent % 100)}));
  return std::move(p).finish();
}

AppResult<Plan> audio_mute(uint32_t id, bool mute, const Machine& m) {
  if (auto r = require_tool(m.host, "wpctl"); !r) return std::move(r).error();
  Plan p = Plan::make("peripherals", mute ? "Mute" : "Unmute", "wpctl set-mute");
  // An explicit 1 or 0 rather than wpctl's toggle, so the outcome does not depend on the state at
  // the time the step runs.
  p.add_step(Step::make("wpctl", {"set-mute", std::to_string(id), mute ? "1" : "0"}));
  return std::move(p).finish();
}

AppResult<Plan> printer_job_cancel(const std::string& job, const Machine& m) {
  if (auto r = require_tool(m.host, "cancel"); !r) return std::move(r).error();
  // A job is named by its printer, a dash and a number. The middle part may hold dashes too, so
  // office-laser-42 passes, while 42 and office-laser fail.
  static const auto re = anchored(R"(^[A-Za-z0-9][A-Za-z0-9_.\-]*-[0-9]+$)");
  if (auto r = pattern(re, job, "print job"); !r) return std::move(r).error();
  Plan p = Plan::make("peripherals", fmt::format("Cancel print job {}", job), "cancel");
  p.risk = Risk::Medium;
  p.add_step(Step::make("cancel", {job}));
  return std::move(p).finish();
}

AppResult<Plan> printer_set(const std::string& printer, bool enabled, const Machine& m) {
  if (auto r = printer_name(printer); !r) return std::move(r).error();
  // The program doubles as the tool to look for, so pausing needs only cupsdisable and resuming
  // only cupsenable.
  const std::string program = enabled ? "cupsenable" : "cupsdisable";
  if (auto r = require_tool(m.host, program); !r) return std::move(r).error();
  Plan p = Plan::make("peripherals", fmt::format("{} printer {}", enabled ? "Resume" : "Pause", printer), program);
  p.polkit = true;
  p.add_step(Step::make(program, {printer}));
  return std::move(p).finish();
}

AppResult<Plan> printer_test_page(const std::string& printer, const Machine& m) {
  if (auto r = printer_name(printer); !r) return std::move(r).error();
  if (auto r = require_tool(m.host, "lp"); !r) return std::move(r).error();
  std::error_code ec;
  if (!fs::exists(m.host.path(kTestPage), ec))
    return AppError::make(ErrorCode::NotAvailable, "CUPS test page not found");
  Plan p = Plan::make("peripherals", fmt::format("Print test page on {}", printer), "lp");
  // Without -d, lp would print to the default destination instead of the chosen printer.
  p.add_step(Step::make("lp", {"-d", printer, std::string(kTestPage)}));
  return std::move(p).finish();
}

AppResult<Plan> display_apply(const std::string& connector, const std::string& mode_id, double scale,
                              uint32_t transform, const Machine& m) {
  // Connector names begin with a letter or a digit, so none reads as an option.
  static const auto connector_re = anchored(R"(^[A-Za-z0-9][A-Za-z0-9\-]{0,31}$)");
  static const auto mode_re = anchored(R"(^[0-9]{2,5}x[0-9]{2,5}@[0-9.]{1,10}$)");
  if (auto r = pattern(connector_re, connector, "connector"); !r) return std::move(r).error();
  if (auto r = pattern(mode_re, mode_id, "mode"); !r) return std::move(r).error();
  // Written so that NaN fails too.
  if (!(scale >= 0.5 && scale <= 4.0) || transform >= 8) return AppError::invalid("scale 0.5–4, transform 0–7");
  // Called last, once the form of the connector, mode and scale is known to be good. The transform
  // is not passed on, so the range test above is its only check here.
  if (auto r = peripherals::check_display_mode(m.host, connector, mode_id, scale); !r) return std::move(r).error();
  Plan p = Plan::make("peripherals",
                      fmt::format("Apply display {}: {}, scale {}", connector, mode_id, core::util::shortest_decimal(scale)),
                      "GNOME Mutter DisplayConfig.ApplyMonitorsConfig (temporary, method 1)");
  p.native = true;
  p.risk = Risk::Medium;
  p.warn("Applied temporarily: GNOME reverts automatically if you do not keep the configuration in Settings → Displays.");
  return std::move(p).finish();
}

}  // namespace actions::plan

// Network, firewall, firmware metadata and kernel-module plans.
#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "actions/plan/arms.hpp"
#include "actions/plan/routines.hpp"
#include "actions/plan/safety.hpp"
#include "core/exec.hpp"
#include "core/store/prefs.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/regex.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "modules/drivers/firmware.hpp"
#include "modules/network/nmcli.hpp"

namespace actions::plan {

namespace {

using core::AppError;
using core::AppResult;
using core::ErrorCode;


// SSH_CONNECTION set to text (bytes that are no text do not count).
bool over_ssh() {
  // An unset variable gives a null pointer, so that test has to come before the UTF-8 check reads
  // the string. The answer blocks no plan: connection() and ufw_enable() use it to add a warning,
  // and connection() also to raise the risk.
  const char* v = std::getenv("SSH_CONNECTION");
  return v && core::util::is_valid_utf8(v);
}

// What the user knows a connection by: its saved name, else its UUID.
std::string display_name(const core::Host& host, const std::string& uuid) {
  // This name goes into plan titles and nothing else. The nmcli steps keep addressing the
  // connection by UUID, so a missing or repeated name changes only what the user reads.
  return network::connection_name(host, uuid).value_or(uuid);
}

// An empty list gives an empty string. conn_set_dns() counts on that, because nmcli clears a
// property that is set to "".
std::string joined(const std::vector<std::string>& list, std::string_view sep) {
  return fmt::format("{}", fmt::join(list, sep));
}

// Common start of the ufw plans: they share the "security" category and run privileged, and only
// the risk differs. The caller still has to add the step and finish the plan.
Plan firewall_plan(std::string title, std::string summary, Risk risk) {
  Plan p = Plan::make("security", std::move(title), std::move(summary));
  p.privileged = true;
  p.risk = risk;
  return p;
}

}  // namespace

// Every check runs before the plan exists, so a bad SSID, a missing nmcli or a wrong password
// length returns an error and no half-built plan.
AppResult<Plan> wifi_connect(const std::string& ssid, const std::optional<std::string>& password, const Machine& m) {
  if (auto r = core::util::validate_ssid(ssid); !r) return std::move(r).error();
  // nmcli takes words such as "--ask" anywhere among its arguments.
  if (auto r = core::util::ensure_valid(!ssid.starts_with('-'), "SSID", ssid); !r) return std::move(r).error();
  if (auto r = require_tool(m.host, "nmcli"); !r) return std::move(r).error();
  // The length is counted in bytes and both ends are allowed: 8 and 63 pass, 7 and 64 fail. A
  // character that takes two bytes in UTF-8 counts twice. Without a password the test is skipped,
  // which is how open or already saved networks get through.
  if (password && (password->size() < 8 || password->size() > 63)) return AppError::invalid("WPA passwords are 8–63 characters");
  Plan p = Plan::make("network", fmt::format("Connect to {}", ssid),
                      "Connect via NetworkManager. The password is passed on stdin and never logged.");
  std::vector<Arg> args;
  // "--ask" makes nmcli prompt for the missing secret and read it from stdin. It is a global
  // option, so it stands before "device". Without a password it is left out, since nmcli would
  // otherwise wait for input that this plan does not supply.
  if (password) args.emplace_back("--ask");
  args.insert(args.end(), {"device", "wifi", "connect", ssid});
  Step step = Step::make("nmcli", std::move(args));
  // The secret stays out of the argument list, where other processes on the machine could read it.
  // The newline ends the line that nmcli reads at its prompt.
  if (password) step.stdin_secret = *password + "\n";
  p.add_step(std::move(step));
  return std::move(p).finish();
}

// Neither risk nor privilege is set here, so the plan keeps what Plan::make gives it.
AppResult<Plan> wifi_rescan(const Machine& m) {
  if (auto r = require_tool(m.host, "nmcli"); !r) return std::move(r).error();
  Plan p = Plan::make("network", "Scan for Wi-Fi networks", "nmcli device wifi rescan");
  p.add_step(Step::make("nmcli", {"device", "wifi", "rescan"}));
  return std::move(p).finish();
}

AppResult<Plan> wifi_radio(bool enabled, const Machine& m) {
  if (auto r = require_tool(m.host, "nmcli"); !r) return std::move(r).error();
  // The same word serves the title and the nmcli argument, so it cannot be reworded or translated
  // for display alone.
  const char* state = enabled ? "on" : "off";
  Plan p = Plan::make("network", fmt::format("Turn Wi-Fi {}", state), "nmcli radio wifi");
  // Switching the radio off can drop the link in use, so it ranks above switching it on.
  p.risk = enabled ? Risk::Low : Risk::Medium;
  p.add_step(Step::make("nmcli", {"radio", "wifi", state}));
  return std::move(p).finish();
}

// One routine covers three operations: the operation picks a verb for the title and a subcommand
// for nmcli, and the branches at the end add the risk and warnings that belong to it. Activating a
// connection keeps the default risk and gets no warning.
AppResult<Plan> connection(ConnOp op, const std::string& uuid, const Machine& m) {
  if (auto r = core::util::validate_connection_uuid(uuid); !r) return std::move(r).error();
  if (auto r = require_tool(m.host, "nmcli"); !r) return std::move(r).error();
  // In both of these chains, whatever is neither Up nor Down ends as a delete. A new ConnOp value
  // needs its own case in each before it is used.
  const char* verb = op == ConnOp::Up ? "Activate" : op == ConnOp::Down ? "Deactivate" : "Delete saved";
  const char* sub = op == ConnOp::Up ? "up" : op == ConnOp::Down ? "down" : "delete";
  Plan p = Plan::make("network", fmt::format("{} connection '{}'", verb, display_name(m.host, uuid)),
                      fmt::format("nmcli connection {}", sub));
  // The "uuid" keyword tells nmcli how to read the next word. Connection names need not be unique,
  // so selecting by name could hit another profile.
  p.add_step(Step::make("nmcli", {"connection", sub, "uuid", uuid}));
  if (op == ConnOp::Down) {
    p.risk = Risk::Medium;
    // Deactivating over SSH may end the very session that asked for it, so the Medium set above is
    // overwritten with High.
    if (over_ssh()) {
      p.risk = Risk::High;
      p.warn("You appear to be connected over SSH; disconnecting may cut your session.");
    }
  } else if (op == ConnOp::Delete) {
    p.risk = Risk::Medium;
    p.warn("The saved profile, including its stored credentials, will be removed.");
  }
  return std::move(p).finish();
}

// Writes the servers into the saved profile and then activates it again. An empty list with
// ignore_auto false is valid: it clears the profile's own servers and so returns to the automatic
// ones.
AppResult<Plan> conn_set_dns(const std::string& uuid, const std::vector<std::string>& servers, bool ignore_auto,
                             const Machine& m) {
  if (auto r = core::util::validate_connection_uuid(uuid); !r) return std::move(r).error();
  // The whole list has to pass before anything is built; a single bad address rejects the request
  // instead of being dropped from it.
  for (const auto& s : servers)
    if (auto r = core::util::validate_ip(s); !r) return std::move(r).error();
  // Ignoring the automatic servers with no own ones leaves the connection
  // without any DNS; "automatic" is asked for with ignore_auto false.
  if (servers.empty() && ignore_auto)
    return AppError::make(ErrorCode::InvalidInput, "Enter at least one DNS server");
  if (auto r = require_tool(m.host, "nmcli"); !r) return std::move(r).error();
  // Reads the present value for the detail and undo texts, so it has to happen while the plan is
  // built, before a step can change the profile. The "-g" option prints the bare value without a
  // header. A failed query does not stop the plan.
  auto shown = m.host.run("nmcli", {"-g", "ipv4.dns", "connection", "show", "uuid", uuid}, std::chrono::seconds(30));
  const std::string current = shown && shown->code == 0 ? core::util::trim(shown->out) : std::string();
  // NetworkManager keeps the two address families in separate properties, so a mixed list has to
  // be split. The separator decides: dotted addresses go to v4, addresses with colons to v6, and
  // the order within each family is kept.
  std::vector<std::string> v4, v6;
  for (const auto& s : servers) {
    if (s.find('.') != std::string::npos) v4.push_back(s);
    if (s.find(':') != std::string::npos) v6.push_back(s);
  }
  Plan p = Plan::make("network", fmt::format("Set DNS for '{}'", display_name(m.host, uuid)),
                      "Modify the NetworkManager profile and re-activate it.");
  p.risk = Risk::Medium;
  // Both DNS properties are written each time, even when one list is empty. With two IPv4 servers
  // and no IPv6 server, "ipv6.dns" receives "" and loses its earlier entries, so no old server
  // survives next to the new ones.
  p.add_step(Step::make("nmcli", {"connection", "modify", "uuid", uuid, "ipv4.dns", joined(v4, " "), "ipv6.dns",
                                  joined(v6, " "), "ipv4.ignore-auto-dns", ignore_auto ? "yes" : "no"}));
  // "modify" changes only the saved profile; the running connection takes the new servers when it
  // is activated again. The steps must stay in this order.
  p.add_step(Step::make("nmcli", {"connection", "up", "uuid", uuid}));
  p.detail(fmt::format("Current IPv4 DNS: {}", current.empty() ? "(automatic)" : current));
  p.detail(fmt::format("New: {}", servers.empty() ? "(automatic)" : joined(servers, ", ")));
  p.warn("The connection will briefly reconnect.");
  p.set_undo(fmt::format("Set DNS back to: {}", current.empty() ? "automatic" : current));
  return std::move(p).finish();
}

// The interface name is validated first because it is handed to nmcli as an argument of its own.
AppResult<Plan> device_set(const std::string& iface, bool connected, const Machine& m) {
  if (auto r = core::util::validate_interface(iface); !r) return std::move(r).error();
  if (auto r = require_tool(m.host, "nmcli"); !r) return std::move(r).error();
  Plan p = Plan::make("network", fmt::format("{} adapter {}", connected ? "Enable" : "Disable", iface),
                      "nmcli device connect/disconnect");
  // Disconnecting also keeps NetworkManager from bringing the adapter back by itself, so it ranks
  // higher than connecting.
  p.risk = connected ? Risk::Low : Risk::Medium;
  p.add_step(Step::make("nmcli", {"device", connected ? "connect" : "disconnect", iface}));
  if (!connected) p.warn("Network access through this adapter will stop.");
  return std::move(p).finish();
}

// Disabling carries the higher risk because it drops all filtering at once, while enabling can at
// worst shut out connections that have no rule.
AppResult<Plan> ufw_enable(bool enabled, const Machine& m) {
  if (auto r = require_tool(m.host, "ufw"); !r) return std::move(r).error();
  Plan p = firewall_plan(enabled ? "Enable firewall" : "Disable firewall", "ufw enable/disable",
                         enabled ? Risk::Medium : Risk::High);
  // Enabling ufw from an SSH session normally asks for a yes or no; "--force" skips the question,
  // which the step would have nobody to answer.
  p.add_step(Step::make("ufw", {"--force", enabled ? "enable" : "disable"}));
  if (enabled && over_ssh())
    p.warn("You are connected via SSH. Make sure an 'allow ssh' rule exists or you may be locked out.");
  if (!enabled) p.warn("All incoming connections will be allowed while the firewall is off.");
  return std::move(p).finish();
}

AppResult<Plan> ufw_rule(const std::string& rule, const std::string& port, const std::optional<std::string>& proto,
                         const std::optional<std::string>& from, const Machine& m) {
  if (auto r = require_tool(m.host, "ufw"); !r) return std::move(r).error();
  // The rule becomes the first word after "ufw". The closed list keeps other subcommands, such as
  // "reset" or "disable", from being passed in its place.
  if (rule != "allow" && rule != "deny" && rule != "reject" && rule != "limit")
    return AppError::invalid("rule must be allow/deny/reject/limit");
  // Accepts a port such as "22", a range such as "6000:6007", or an application profile that
  // starts with a letter, such as "OpenSSH". The flag makes "$" match only at the very end, so a
  // trailing newline does not pass. Being static, the pattern is compiled once.
  static const core::util::Regex port_re(R"(^([0-9]{1,5}(:[0-9]{1,5})?|[A-Za-z][A-Za-z0-9 \-]{0,40})$)",
                                         core::util::Regex::kDollarEndOnly);
  if (auto r = core::util::ensure_valid(port_re.search(port), "port or app profile", port); !r)
    return std::move(r).error();
  if (proto && *proto != "tcp" && *proto != "udp") return AppError::invalid("proto must be tcp/udp");
  if (from) {
    if (auto r = core::util::validate_ip(from->substr(0, from->find('/'))); !r) return std::move(r).error();
  }

  std::vector<std::string> args{rule};
  // ufw has two syntaxes. A source address needs the long one, where the protocol is a separate
  // pair of words: "allow from SOURCE to any port 22 proto tcp". Without a source the short one is
  // enough and the protocol hangs on the port: "allow 22/tcp".
  if (from) {
    args.insert(args.end(), {"from", *from, "to", "any", "port", port});
    if (proto) args.insert(args.end(), {"proto", *proto});
  } else {
    args.push_back(proto ? fmt::format("{}/{}", port, *proto) : port);
  }
  // This joined text is for the title and the undo hint. The step below receives the separate
  // words, so a profile name with a space remains one argument.
  const std::string words = joined(args, " ");
  Plan p = firewall_plan(fmt::format("Firewall: {}", words), "Add a UFW rule.", Risk::Medium);
  p.add_step(Step::make("ufw", std::vector<Arg>(args.begin(), args.end())));
  p.set_undo(fmt::format("ufw delete {}", words));
  return std::move(p).finish();
}

// ufw numbers its rules by position and renumbers them after a deletion, so the number has to come
// from a current listing. Only the number is known here, not the rule's text, and the plan
// therefore carries no undo. "--force" skips the confirmation prompt.
AppResult<Plan> ufw_delete(uint32_t number, const Machine& m) {
  if (auto r = require_tool(m.host, "ufw"); !r) return std::move(r).error();
  Plan p = firewall_plan(fmt::format("Delete firewall rule #{}", number), "ufw --force delete N", Risk::Medium);
  p.add_step(Step::make("ufw", {"--force", "delete", std::to_string(number)}));
  return std::move(p).finish();
}

AppResult<Plan> ufw_default(const std::string& direction, const std::string& policy, const Machine& m) {
  if (auto r = require_tool(m.host, "ufw"); !r) return std::move(r).error();
  const bool dir_ok = direction == "incoming" || direction == "outgoing" || direction == "routed";
  const bool policy_ok = policy == "allow" || policy == "deny" || policy == "reject";
  // Both words must come from the lists above, since they go straight into the command.
  if (!dir_ok || !policy_ok) return AppError::invalid("Invalid default policy");
  Plan p = firewall_plan(fmt::format("Default {} policy: {}", direction, policy), "ufw default", Risk::High);
  // ufw expects the policy before the direction, the reverse of this function's parameters: "ufw
  // default deny incoming".
  p.add_step(Step::make("ufw", {"default", policy, direction}));
  if (direction == "outgoing" && policy != "allow")
    p.warn("Blocking outgoing traffic by default will break most applications unless you add allow rules.");
  if (direction == "incoming" && policy == "allow")
    p.warn("Allowing all incoming traffic disables the firewall's main protection.");
  return std::move(p).finish();
}

AppResult<Plan> fwupd_refresh(const Machine& m) {
  if (auto r = require_tool(m.host, "fwupdmgr"); !r) return std::move(r).error();
  // The preference is loaded on each call, so a change to local-only mode counts from the next
  // plan on.
  if (core::store::load_prefs().local_only)
    return AppError::make(ErrorCode::NotAvailable, "Local-only mode is enabled; LVFS metadata download is disabled");
  Plan p = Plan::make("drivers", "Refresh LVFS firmware metadata",
                      "Download the latest firmware catalogue from LVFS (requires internet).");
  // fwupdmgr hands the work to the fwupd daemon, which asks polkit for permission. That is why the
  // plan sets polkit and leaves privileged alone; fwupd_update() does the same.
  p.polkit = true;
  Step step = Step::make("fwupdmgr", {"refresh", "--force"});
  // 2: the metadata was already current.
  step.ok_codes = {0, 2};
  p.add_step(std::move(step));
  return std::move(p).finish();
}

AppResult<Plan> fwupd_update(const std::string& device_id, const Machine& m) {
  if (auto r = require_tool(m.host, "fwupdmgr"); !r) return std::move(r).error();
  // The id must be exactly 40 lowercase hex digits; uppercase letters or a shorter prefix are
  // refused. This also means that it cannot start with a dash and be taken for an option.
  const bool hex40 = device_id.size() == 40 && std::all_of(device_id.begin(), device_id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
  if (auto r = core::util::ensure_valid(hex40, "fwupd device id", device_id); !r) return std::move(r).error();
  // The checks supply all that is specific to the device: its name and both versions for the title
  // and summary, then the notes, warnings and blockers. If they fail, there is no plan.
  auto checks = drivers::firmware_update_checks(device_id, m.host);
  if (!checks) return std::move(checks).error();
  Plan p = Plan::make("drivers", fmt::format("Install firmware update for {}", checks->name),
                      fmt::format("{} \u2192 {}", checks->current, checks->version));
  p.risk = Risk::Critical;
  p.polkit = true;
  p.set_confirm("FLASH");
  p.extend_details(checks->notes);
  // "-y" answers the questions of fwupdmgr and "--no-reboot-check" leaves out its restart prompt,
  // so the step runs without input.
  p.add_step(Step::make("fwupdmgr", {"update", device_id, "-y", "--no-reboot-check"}));
  p.warn("Do not power off or disconnect the device during the update.");
  p.set_recovery(
      "If the update fails, fwupd keeps the previous firmware on most devices. Check 'fwupdmgr get-history' and the "
      "vendor's recovery instructions.");
  // A blocker discards the plan built so far, which costs nothing because building it has run no
  // update. Only the first blocker reaches the user.
  if (!checks->blockers.empty()) return AppError::make(ErrorCode::InvalidInput, checks->blockers.front());
  // The warnings are moved out, so checks->warnings must not be read after this loop.
  for (auto& w : checks->warnings) p.warn(std::move(w));
  return std::move(p).finish();
}

AppResult<Plan> module_load(const std::string& module) {
  if (auto r = core::util::validate_kernel_module(module); !r) return std::move(r).error();
  Plan p = Plan::make("drivers", fmt::format("Load kernel module {}", module), "modprobe");
  p.privileged = true;
  p.risk = Risk::Medium;
  // "--" ends the options, so the module name is read as a name whatever it looks like.
  p.add_step(Step::make("modprobe", {"--", module}));
  p.set_undo(fmt::format("modprobe -r {}", module));
  return std::move(p).finish();
}

// Three gates come before the plan: a valid name, a module that is not on the critical list, and a
// use count of zero.
AppResult<Plan> module_unload(const std::string& module, const Machine& m) {
  if (auto r = core::util::validate_kernel_module(module); !r) return std::move(r).error();
  if (is_critical_module(module))
    return AppError::make(ErrorCode::Protected,
                          fmt::format("{} is a critical driver (storage, graphics, input or filesystem); unloading is "
                                      "blocked",
                                      module));
  // The kernel names the folder with "_" where modprobe also takes "-".
  const std::string refcnt =
      core::util::read_trimmed(m.host.path("/sys/module") / module_name(module) / "refcnt").value_or("0");
  // The count is compared as text. A file that cannot be read counts as "0" through value_or,
  // while a count such as "2" blocks the plan and appears in the message. The count is taken when
  // the plan is built and may have changed by the time it runs.
  if (refcnt != "0")
    return AppError::make(ErrorCode::Protected,
                          fmt::format("{} is in use (refcount {}); unload dependent modules first", module, refcnt));
  Plan p = Plan::make("drivers", fmt::format("Unload kernel module {}", module), "modprobe -r");
  p.privileged = true;
  p.risk = Risk::High;
  p.add_step(Step::make("modprobe", {"-r", "--", module}));
  p.warn("The hardware driven by this module will stop working until it is reloaded.");
  // The phrase is the module's own name, so confirming means naming the driver that is about to
  // go.
  p.set_confirm(module);
  p.set_undo(fmt::format("modprobe {}", module));
  return std::move(p).finish();
}

}  // namespace actions::plan

#pragma once
// Arms of the network, firewall, firmware metadata and kernel-module kinds.
// Included by arms.hpp after Machine.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "actions/plan.hpp"
#include "core/error.hpp"

namespace actions::plan {

struct Machine;

core::AppResult<Plan> wifi_connect(const std::string& ssid, const std::optional<std::string>& password,
                                   const Machine& m);
core::AppResult<Plan> wifi_rescan(const Machine& m);
core::AppResult<Plan> wifi_radio(bool enabled, const Machine& m);
enum class ConnOp { Up, Down, Delete };
core::AppResult<Plan> connection(ConnOp op, const std::string& uuid, const Machine& m);
core::AppResult<Plan> conn_set_dns(const std::string& uuid, const std::vector<std::string>& servers, bool ignore_auto,
                                   const Machine& m);
core::AppResult<Plan> device_set(const std::string& iface, bool connected, const Machine& m);

core::AppResult<Plan> ufw_enable(bool enabled, const Machine& m);
core::AppResult<Plan> ufw_rule(const std::string& rule, const std::string& port,
                               const std::optional<std::string>& proto, const std::optional<std::string>& from,
                               const Machine& m);
core::AppResult<Plan> ufw_delete(uint32_t number, const Machine& m);
core::AppResult<Plan> ufw_default(const std::string& direction, const std::string& policy, const Machine& m);

// Refused while the preferences keep the program off the network.
core::AppResult<Plan> fwupd_refresh(const Machine& m);
// Refused while the firmware checks name a blocker; power read below m.root.
core::AppResult<Plan> fwupd_update(const std::string& device_id, const Machine& m);

core::AppResult<Plan> module_load(const std::string& module);
// Reads <root>/sys/module/{name}/refcnt.
core::AppResult<Plan> module_unload(const std::string& module, const Machine& m);

}  // namespace actions::plan

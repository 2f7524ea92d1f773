/*
 * Declares the functions that turn a request about snaps, Flatpak apps and remotes, a store
 * manifest or a desktop launcher into a Plan, or into an error when the request is refused.
 */
#pragma once
// Arms of the snap, Flatpak, manifest and launcher kinds. Included by arms.hpp
// after Machine.
#include <optional>
#include <string>

#include "actions/plan.hpp"
#include "core/error.hpp"
#include "core/store/manifest.hpp"

namespace actions::plan {

// Only references to Machine appear below, so the incomplete type is enough; code that reads its
// members needs the full definition first.
struct Machine;

// The snap functions take no Machine, so unlike the Flatpak ones they are handed no host to look
// at.
core::AppResult<Plan> snap_install(const std::string& name, const std::optional<std::string>& channel, bool classic);
core::AppResult<Plan> snap_remove(const std::string& name, bool purge);
core::AppResult<Plan> snap_refresh(const std::optional<std::string>& name);
core::AppResult<Plan> snap_switch(const std::string& name, const std::string& channel);
core::AppResult<Plan> snap_revert(const std::string& name);
core::AppResult<Plan> snap_connect(const std::string& plug, const std::optional<std::string>& slot, bool connect);
core::AppResult<Plan> flatpak_install(const std::string& remote, const std::string& app, const Machine& m);
core::AppResult<Plan> flatpak_remove(const std::string& app, bool delete_data, const Machine& m);
core::AppResult<Plan> flatpak_update(const std::optional<std::string>& app, const Machine& m);
core::AppResult<Plan> flatpak_add_flathub(const Machine& m);
core::AppResult<Plan> flatpak_remote_remove(const std::string& remote, const Machine& m);
core::AppResult<Plan> flatpak_override(const std::string& app, const std::string& permission, bool allow,
                                       const Machine& m);
core::AppResult<Plan> install_from_manifest(const core::store::Manifest& manifest, const Machine& m);
core::AppResult<Plan> launch_app(const std::string& desktop_id, const Machine& m);

}  // namespace actions::plan

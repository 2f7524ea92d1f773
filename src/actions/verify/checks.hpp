#pragma once
// The per-kind checks kept in files of their own, as overload sets that join
// the verifier's visit of the action.
#include <optional>

#include "actions/verify.hpp"

namespace actions::verify {

// Containers, devices, accounts and system settings.
struct SystemChecks {
  const std::optional<core::json>& before;
  Verification operator()(const Docker& a) const;
  Verification operator()(const Podman& a) const;
  Verification operator()(const DockerPrune& a) const;
  Verification operator()(const DockerVolumeRemove& a) const;
  Verification operator()(const BtPower& a) const;
  Verification operator()(const BtDevice& a) const;
  Verification operator()(const AudioVolume& a) const;
  Verification operator()(const AudioMute& a) const;
  Verification operator()(const UserCreate& a) const;
  Verification operator()(const UserDelete& a) const;
  Verification operator()(const UserLock& a) const;
  Verification operator()(const UserGroup& a) const;
  Verification operator()(const SetHostname& a) const;
  Verification operator()(const SetTimezone& a) const;
  Verification operator()(const SetNtp& a) const;
};

}  // namespace actions::verify

#pragma once
// Virtual machines (libvirt through virsh, VirtualBox, VMware) and the
// host's virtualisation support. Nothing here changes a machine.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace virt {

// ---- pure readers over a tool's output ----

// virsh dominfo: each line holding a colon gives key (before the first
// colon, trimmed, lower case, blanks as "_") → value (after it, trimmed);
// the later of two equal keys wins.
core::json dominfo_fields(std::string_view text);
// The lines of a text that are not blank after trimming, kept untrimmed.
std::vector<std::string> filled_lines(std::string_view text);
// The names between the first two double quotes of VBoxManage list lines;
// lines without a quote are skipped.
std::vector<std::string> virtualbox_names(std::string_view runningvms);
// VBoxManage "list vms" rows {name, uuid, running} against the running names.
core::json virtualbox_rows(std::string_view vms, const std::vector<std::string>& running);
// vmrun "list": the count line skipped, each later filled line a running
// machine {vmx, running: true}.
core::json vmware_rows(std::string_view list);

// A libvirt name handed to virsh: 1 to 64 of letters, digits, "_", "." and
// "-", beginning with a letter or digit so it cannot be read as an option.
bool valid_vm_name(std::string_view name);

// ---- the queries ----

// VBoxManage "list vms" lines; null when VBoxManage is not installed.
core::json virtualbox_lines(const core::Host& host);
// Running VMware machines; null when vmrun is not installed.
core::json vmware_running(const core::Host& host);
// "virt.vms": {libvirt (when virsh is installed), virtualbox, vmware}.
core::Envelope vms(const core::Host& host);
// "virt.vm_details": the virsh descriptions of one system domain.
core::Envelope vm_details(const core::Host& host, std::string_view name);
// "virt.virtualbox": the user's VirtualBox machines with their running state.
core::Envelope virtualbox(const core::Host& host);

// The capabilities object read under `root` (/proc/cpuinfo, /dev/kvm,
// /sys/module/kvm_*/parameters/nested, /sys/kernel/iommu_groups), with the
// tools found on the tool path and systemd-detect-virt's answer.
core::json capabilities(const core::Host& host);
// "virt.capabilities": always available; what is missing is in the data.
core::Envelope virt_caps(const core::Host& host);

}  // namespace virt

// The guide of every page: what it is for and how to use it.
import type { PageId } from '@/lib/pages';

export const PAGE_GUIDES: Readonly<Record<PageId, { title: string; what: string; how: string }>> = {
  dashboard: {
    title: "Dashboard",
    what: "Live overview of CPU, memory, disks, network, battery and the overall health of the computer.",
    how: "Right-click any number to learn what it means and what values are normal. Use Customize to choose and reorder cards.",
  },
  alerts: {
    title: "Alerts",
    what: "Central inbox for warnings (low space, high temperature, failed services, updates…).",
    how: "Acknowledge alerts you have handled. Thresholds, quiet hours and email delivery are under Rules & preferences.",
  },
  reports: {
    title: "Reports",
    what: "Generate health, hardware, security, backup and history reports and export them as PDF, CSV or JSON.",
    how: "Unavailable data is always labelled in the report rather than shown as zero.",
  },
  hardware: {
    title: "Hardware",
    what: "Inventory of CPU, memory modules, motherboard, GPU, sensors and connected devices.",
    how: "Export inventory to keep a record or share it with support.",
  },
  storage: {
    title: "Storage",
    what: "Drives, partitions, health, usage analysis, duplicate/large/old files, trash and benchmarks.",
    how: "Destructive operations (format, partition, erase) are blocked on the system disk and need typed confirmation elsewhere.",
  },
  performance: {
    title: "Performance",
    what: "Live and historical CPU, memory, disk and network monitoring with bottleneck detection.",
    how: "Record a baseline before a change and compare it afterwards in Before/after.",
  },
  services: {
    title: "Startup & Services",
    what: "systemd services, startup apps, scheduled tasks, boot analysis and processes.",
    how: "Critical services are protected. Disable unneeded startup apps to speed up login.",
  },
  power: {
    title: "Power & Battery",
    what: "Battery health and history, power profiles, screen/sleep/lid settings.",
    how: "Metrics your hardware does not report are shown as “Not available”, never zero.",
  },
  drivers: {
    title: "Drivers & Firmware",
    what: "Active drivers, kernel modules, LVFS firmware updates and compatibility.",
    how: "Firmware updates check power and compatibility and require typed confirmation.",
  },
  peripherals: {
    title: "Devices & Peripherals",
    what: "Displays, audio, Bluetooth, printers, cameras and USB devices.",
    how: "Display changes are applied temporarily by GNOME and revert unless you keep them.",
  },
  software: {
    title: "Software",
    what: "Install, update, repair and remove APT, Snap and Flatpak apps; repositories and dependencies.",
    how: "Every install/remove shows the exact package changes (simulation) before running.",
  },
  updates: {
    title: "Updates",
    what: "Ubuntu, app, kernel, driver and firmware updates; policy and restart management.",
    how: "Security updates should be installed promptly; kernel cleanup always keeps a recovery kernel.",
  },
  devtools: {
    title: "Developer Toolkit",
    what: "Runtimes, toolchains, PATH, Git, dev services, ports and caches.",
    how: "Secrets in environment variables are always masked.",
  },
  virtualization: {
    title: "Containers & VMs",
    what: "Docker containers, images, volumes, Compose projects and libvirt VMs.",
    how: "Volumes in use cannot be deleted; deleting a volume needs its name typed.",
  },
  security: {
    title: "Security & Privacy",
    what: "Firewall, ports, SSH, accounts, AppArmor, encryption, privacy settings and a transparent score.",
    how: "This is configuration auditing, not malware detection.",
  },
  backup: {
    title: "Backup & Recovery",
    what: "File, configuration and software-list backups, restore, verification and a recovery checklist.",
    how: "Keep at least one copy on a different physical disk.",
  },
  network: {
    title: "Network",
    what: "Interfaces, Wi-Fi, DNS, routes, traffic, connection tests and a troubleshooter.",
    how: "Passwords are passed to NetworkManager securely and never logged.",
  },
  users: {
    title: "Users & Groups",
    what: "Accounts, groups, administrators, sessions and ownership.",
    how: "Password hashes are never shown; you cannot remove the last administrator.",
  },
  cleanup: {
    title: "Cleanup",
    what: "Conservative cleanup of regenerable data with previews and measured results.",
    how: "Nothing is deleted without your approval; exclusions are honoured.",
  },
  files: {
    title: "Files",
    what: "File browser with search, compare, archives, permissions and trash.",
    how: "Writes are limited to your home and removable drives; system folders are read-only.",
  },
  logs: {
    title: "Logs & Diagnostics",
    what: "journald logs, crash/problem detection, diagnostics and diagnostic bundles.",
    how: "Join the adm group to read system logs.",
  },
  automation: {
    title: "Automation",
    what: "Scheduled or condition-triggered maintenance tasks.",
    how: "Each automation shows its trigger, action, permissions and last result.",
  },
  settings: {
    title: "System Settings",
    what: "Hostname, time, locale, boot and kernel settings and configuration snapshots.",
    how: "Take a snapshot before changes so you can compare afterwards.",
  },
  app: {
    title: "App Settings",
    what: "Theme, accessibility, monitoring, privacy, configuration backup, diagnostics and plugins.",
    how: "All data stays local; no telemetry.",
  },
  tasks: {
    title: "Tasks & History",
    what: "Running tasks, operation history (with verification and recovery) and the audit trail.",
    how: "Open an operation to see before/after state.",
  },
  registry: {
    title: "Feature Registry",
    what: "Every feature with its implementation and verification status.",
    how: "Click a row to open that module.",
  },
  about: {
    title: "About & Help",
    what: "Version, safety principles, troubleshooting and keyboard shortcuts.",
    how: "Right-click anything in the app for contextual help.",
  },
};

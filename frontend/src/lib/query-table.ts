// Every query the program answers, with the keys of its arguments and the
// types of its arguments and data. The query hooks and the invalidation take
// names from here, so a misspelled name or argument is a type error; a test
// compares the names and keys with the program's own query table. A query's
// data is its generated reply type (Replies, ./queries); the names here for
// parts of a reply are taken from it. Where the pages need more than the
// replies show, the shape is written in tests/golden/declared/shapes.json.
import type { Replies } from './queries';
import type { Prefs } from './types';

export interface QuerySpec<A, D> {
  /** The argument keys the program reads by name, in its reading order. */
  readonly keys: readonly string[];
  /** The handler reads its arguments object itself (no named keys). */
  readonly whole: boolean;
  /**
   * Called by the shell before the module that answers it is built: until
   * then the program refuses the name ("Unknown query") and the caller takes
   * its failure path. Once the program answers it, it is checked like any other.
   */
  readonly awaited?: boolean;
  /** Types only; never set. */
  readonly types?: { args: A; data: D };
}

type NoArgs = Record<string, never>;

/** A query with named arguments: the object lists exactly the keys of A. */
function query<D, A extends object = NoArgs>(keys: { [K in keyof Required<A>]: true }): QuerySpec<A, D> {
  return { keys: Object.keys(keys), whole: false };
}

/**
 * Named arguments plus a counter `n` the handler ignores: it only gives each
 * press of a test button its own cache entry, so every press runs it again.
 */
function counted<D, A extends object>(keys: { [K in keyof Required<A>]: true }): QuerySpec<A & { n?: number }, D> {
  return { keys: Object.keys(keys), whole: false };
}

/** A query the shell calls whose module is not built yet. */
export function awaited<A, D>(spec: QuerySpec<A, D>): QuerySpec<A, D> {
  return { ...spec, awaited: true };
}

/**
 * A query the page re-asks on each click: the request stamp `n` makes every
 * click its own cache entry, and the program ignores it (no key of its own).
 */
function stamped<D, A extends object>(spec: QuerySpec<A, D>): QuerySpec<A & { n?: number }, D> {
  return spec as QuerySpec<A & { n?: number }, D>;
}

/** A query whose handler reads the whole arguments object. */
function wholeArgs<D, A extends object>(): QuerySpec<A, D> {
  return { keys: [], whole: true };
}

/** Named arguments, and the handler also reads the whole arguments object. */
function keyedWhole<D, A extends object>(keys: { [K in keyof A]?: true }): QuerySpec<A, D> {
  return { keys: Object.keys(keys), whole: true };
}

export type Capability = Replies['app.capabilities']['capabilities'][number];

export type OsSupport = Replies['app.capabilities']['os'];

/** "storage.history": hourly usage samples and a straight-line trend per mount. */
export type UsageSampleMount = UsageSample['mounts'][number];
export type UsageSample = UsageHistory['points'][number];
export type UsageTrend = UsageHistory['trend'][number];
export type UsageHistory = Replies['storage.history'];

/** "storage.smart": what is readable without administrator rights; NVMe keys only for NVMe drives. */
export type SmartSummary = NonNullable<Replies['storage.smart']>;

export type StorageErrors = Replies['storage.errors'];

/** "storage.encryption": LUKS containers, open crypt mappings and the verdicts. */
export type Encryption = Replies['storage.encryption'];

export type MountConfig = Replies['storage.fstab'];

/** "updates.kernels": installed kernel images and what surrounds them. */
export type KernelRow = Kernels['installed'][number];
export type Kernels = Replies['updates.kernels'];

/** "updates.summary": pending update counts; null for a count that could not be taken (the availability says why). */
export type UpdateCounts = Replies['updates.summary'];
/** One row of "updates.apt". */
export type AptUpdateRow = NonNullable<Replies['updates.apt']['packages']>[number];
export type AptUpdates = Replies['updates.apt'];
export type SnapRefreshRow = Replies['updates.snap'][number];
export type FlatpakUpdateRow = NonNullable<Replies['updates.flatpak']>[number];
/** "updates.reboot": whether a restart is due. */
export type RebootState = Replies['updates.reboot'];
export type ReleaseUpgrade = Replies['updates.release'];
/** One record of a compliance report (password policy, configuration validation). */
export type CheckRecord = PasswordPolicy['checks'][number];
/** "security.password_policy": the machine-wide password rules judged. */
export type PasswordPolicy = Replies['security.password_policy'];
/** "settings.validation": read-only configuration sanity checks. */
export type ConfigValidation = Replies['settings.validation'];
/** One service of a detected security product and its systemctl state. */
export type SecurityProductService = SecurityProduct['services'][number];
export type SecurityProduct = SecurityProducts['products'][number];
/** "security.antivirus": installed endpoint-protection products (detection only). */
export type SecurityProducts = Replies['security.antivirus'];
/** "updates.lifecycle": support dates of the running release ({codename} alone when not "available"). */
export type ReleaseLifecycle = Replies['updates.lifecycle'];
export type ConfirmedVulnerability = Vulnerabilities['confirmed']['packages'][number];
export type ProPendingFix = NonNullable<Vulnerabilities['pro']>['esm_pending'][number];
/** "security.vulnerabilities": pending security updates and Ubuntu Pro's status. */
export type Vulnerabilities = Replies['security.vulnerabilities'];
export type ComplianceControl = ComplianceChecklist['controls'][number];
/** "security.compliance": the baseline of thirteen endpoint controls. */
export type ComplianceChecklist = Replies['security.compliance'];
/** "updates.policy": how the machine updates itself, as its files say. */
export type UpdatePolicy = Replies['updates.policy'];
export type RepoIssue = Replies['updates.repo_health']['issues'][number];
export type RepoHealth = Replies['updates.repo_health'];
export type BrokenPackages = Replies['updates.broken'];
export type UpdateHistory = Replies['updates.history'];
export type Changelog = NonNullable<Replies['updates.changelog']>;

/** "settings.config_compare": what changed from snapshot a to snapshot b. */
export type ConfigChange = ConfigComparison['changes'][number];
export type ConfigComparison = Replies['settings.config_compare'];

export type HistoryEntry = Replies['reports.history'][number];

export type AuditEntry = Replies['app.audit'][number];

export type CrashRecord = Diagnostics['crash_reports'][number];

export type Diagnostics = Replies['app.diagnostics'];

export type VersionInfo = Replies['app.version'];

export type FirstRunInfo = Replies['app.first_run'];

export type MaintenanceResult = Replies['app.maintenance'];

export type DiskUsageRow = Replies['storage.usage'][number];

/** One session of logind: loginctl's own members, some of its properties, "current". */
export type UserSession = Replies['users.sessions'][number];

export type UserLogins = Replies['users.logins'];

export type UserAccount = UserAudit['users'][number];

export type UserGroup = Replies['users.groups'][number];

export type UserDetails = NonNullable<Replies['users.details']>;

export type UserResources = Replies['users.resources'][number];

export type HomeUsage = Replies['users.disk'][number];

export type FileOwnership = NonNullable<Replies['users.ownership']>;

export type Recommendation = Replies['users.recommendations'][number];

export type Severity = 'info' | 'warning' | 'critical';

/** A stored notification as the inbox answers it. */
export type StoredNote = Replies['alerts.list']['notifications'][number];

/** The inbox: "alerts.list", and what "alerts.mark", "alerts.clear" and "alerts.test" answer. */
export type AlertInbox = Replies['alerts.list'];

/** The alert rules as they are saved. */
export interface AlertRules {
  cpu_high_pct: number;
  cpu_sustain_secs: number;
  mem_high_pct: number;
  disk_free_pct: number;
  temp_high_c: number;
  battery_low_pct: number;
  battery_health_pct: number;
  cooldown_minutes: number;
  quiet_start: string | null;
  quiet_end: string | null;
  desktop: boolean;
  email_to: string | null;
  escalate_after_hours: number;
  data_daily_gb: number | null;
  /** Saving the masked form back keeps the stored address; "" removes it. */
  webhook_url: string | null;
  webhook_min: Severity | null;
  categories: Record<string, boolean>;
}

/** The rules as shown: the webhook address masked to "scheme://host/…". */
export type AlertRulesView = Replies['alerts.rules'];

export interface MarkArgs {
  ids?: string[];
  all?: boolean;
  read?: boolean;
  acknowledged?: boolean;
}

/** One line of the webhook delivery log, newest first. */
export type WebhookDelivery = Replies['alerts.webhook_log'][number];

/** One counted disk of a sample: rates since the sample before. */
export type DiskRate = Replies['storage.io'][number];

export type HistoryRange = '5m' | '15m' | '1h' | '6h' | '24h' | '7d' | '30d';

/** Ranges up to an hour come from memory; longer ones from the minute history. */
export type MetricsHistory = Replies['metrics.history'];

export type PerfMark = Replies['performance.mark'];

export type CompareRow = Replies['performance.compare']['rows'][number];

export type PerfComparison = Replies['performance.compare'];

export type BottleneckFinding = Replies['performance.bottlenecks'][number];

/** One logical CPU: the kernel's texts as written (kHz), null where missing. */
export type CoreFreqRow = Replies['performance.throttling']['cores'][number];

export type ThrottlingData = Replies['performance.throttling'];

export type CpuBenchmark = Replies['performance.benchmark_cpu'];

export type MemBenchmark = Replies['performance.benchmark_mem'];

export type SystemOverview = Replies['system.overview'];

/** One PCI device as lspci prints it: lower-case keys, values as printed. */
export type PciRecord = PciDevices['devices'][number];

/** "drivers.modules": one line of /proc/modules. */
export type KernelModule = Replies['drivers.modules']['modules'][number];

export type KernelModules = Replies['drivers.modules'];

export type ModuleDetails = NonNullable<Replies['drivers.module_info']>;

export type DriverCompat = Replies['drivers.compat'];

/** A journal record in the system's common form. */
export type JournalEntry = JournalPage['entries'][number];

/** "logs.query": its filters, each optional. */
export interface JournalQueryArgs {
  source?: 'system' | 'boot' | 'kernel' | 'user' | 'unit';
  boot?: string;
  unit?: string;
  user?: boolean;
  priority?: string;
  since?: string;
  until?: string;
  grep?: string;
  cursor?: string;
  lines?: number;
}

export type JournalPage = NonNullable<Replies['logs.query']>;

export type BootEntry = Replies['logs.boots']['boots'][number];

export type BootList = Replies['logs.boots'];

export type CrashReport = Replies['logs.crashes']['apport_reports'][number];

export type CrashTraces = Replies['logs.crashes'];

export type AppLogEntry = Replies['logs.app_logs'][number];

export type AppLogText = NonNullable<Replies['logs.read_app_log']>;

/** One detected problem. */
export type Issue = IssueList['issues'][number];

export type IssueList = Replies['logs.issues'];

/** Advice for one issue, with an action to preview where a repair exists. */
export type IssueRecommendation = Replies['logs.recommendations'][number];

export type DiagnosticReport = Replies['logs.report'];

/** One kept diagnostic run; "results" holds one section per kind that ran. */
export type DiagnosticRun = Replies['logs.diag_history'][number];

export type DriverErrors = Replies['drivers.errors'];

export type DriverBackups = Replies['drivers.backup'];

export type DriverList = Replies['drivers.list'];

export type FirmwareDevice = NonNullable<Replies['drivers.firmware']>[number];

export type FirmwareHistory = NonNullable<Replies['drivers.firmware_history']>;

export type FirmwareUpdates = NonNullable<Replies['updates.firmware']>;

export type DriverRecommendations = NonNullable<Replies['updates.drivers']>;

export type PciDevices = NonNullable<Replies['hardware.pci']>;

export type CpuDetails = Replies['hardware.cpu'];

export type MemoryModules = Replies['hardware.memory'];

export type BoardIdentity = Replies['hardware.board'];

export type GpuDetails = Replies['hardware.gpu'];

/** One item of the dashboard's attention list. */
export type AttentionItem = SystemSummary['recommendations'][number];

/** "system.summary": the Windows build sends the same top-level keys with smaller nested objects. */
export type SystemSummary = Replies['system.summary'];

export type Place = Replies['files.places'][number];

/** One file-system entry as every files query shows it. */
export type FolderEntry = FolderListing['entries'][number];

export type FolderListing = Exclude<NonNullable<Replies['files.list']>, { offset: number }>;

/** The orders a folder's rows can be asked in; folders always come first. */
export type FolderSortKey = 'name' | 'size' | 'modified';

/** One row of a listing asked in windows: only what the folder view shows. */
export type FolderWindowEntry = FolderWindow['entries'][number];

/** "files.list" asked with a window: rows offset… of count, in the order asked. */
export type FolderWindow = Extract<NonNullable<Replies['files.list']>, { offset: number }>;

/** Without offset, limit or sort the reply is the whole FolderListing; with any of them a FolderWindow. */
export interface FolderListArgs {
  path: string;
  hidden: boolean;
  offset?: number;
  limit?: number;
  sort?: FolderSortKey;
  desc?: boolean;
}

export type FileProps = Replies['files.props'];

export type FilePreview = Replies['files.preview'];

export interface FileSearchArgs {
  path: string;
  name?: string;
  ext?: string;
  type?: 'any' | 'dir' | 'file';
  min_size?: number;
  max_size?: number;
  modified_within_days?: number;
  modified_before_days?: number;
  hidden?: boolean;
}

export type FileSearch = Replies['files.search'];

export type FileChecksum = Replies['files.checksum'];

export type FileComparison = Replies['files.compare'];

export type FolderComparison = Replies['files.compare_dirs'];

export type TrashItem = TrashView['items'][number];

export type TrashView = Replies['files.trash'];

export type RecentFile = Replies['files.recent'][number];

export type FileActivity = Replies['files.activity'];

export type FileTypes = Replies['files.types'];

export type ArchiveTest = Replies['files.archive_test'];

export type RecoveryOptions = Replies['files.recovery'];

export type ChangeView = Replies['changes.hardware'];

export type ChangeCheck = Replies['changes.hardware_check'];

/** One file of the space analyses. */
export type FileRow = Replies['storage.largest']['files'][number];

export type LargestFiles = NonNullable<Replies['storage.largest']>;

export type OldFiles = NonNullable<Replies['storage.old']>;

export type EmptyItems = NonNullable<Replies['storage.empty']>;

/** A node of the size breakdown; "children" only on listed folders. */
export type SizeNode = NonNullable<Replies['storage.analyze']>['children'][number];

export type SizeBreakdown = NonNullable<Replies['storage.analyze']>;

export type DownloadRow = Downloads['files'][number];

export type Downloads = NonNullable<Replies['storage.downloads']>;

export type Duplicates = NonNullable<Replies['storage.duplicates']>;

export type SizeSnapshot = Replies['storage.snapshot'];

/** "partial" with {snapshots} until two snapshots of the folder exist. */
export type SnapshotComparison = Replies['storage.compare'];

export type UsbInterface = UsbDevice['interfaces'][number];

export type UsbDevice = Replies['hardware.usb'][number];

export type DeviceEvent = Replies['hardware.events'][number];

export type InputDevice = Replies['hardware.input'][number];

export type ThermalZone = SensorsData['thermal_zones'][number];

export type SensorsData = Replies['hardware.sensors'];

export type AudioHardware = Replies['hardware.audio'];

export type NetAdapter = NetworkHardware['interfaces'][number];

export type NetworkHardware = Replies['hardware.network'];

export type HardwareCheck = Replies['hardware.diagnostics']['checks'][number];

/** One system battery of "power.battery"; every member null when unknown. */
export type BatteryRecord = Replies['power.battery']['batteries'][number];

/** "unsupported" without a battery: then only the two lists. */
export type BatteryData = NonNullable<HardwareInventory['battery']>;

export type BatteryHistory = Replies['power.history'];

export type PowerProfiles = NonNullable<Replies['power.profiles']>;

export type PowerSettings = Replies['power.settings'];

export type PowerConsumers = Replies['power.consumers'];

export type ScheduledShutdown = Replies['power.schedule'];

export type DisplayMode = DisplayMonitor['modes'][number];

/** Mutter's view of one monitor; members as Mutter reports them. */
export type DisplayMonitor = Displays['monitors'][number];

export type LogicalMonitor = Displays['logical'][number];

/** The kernel's view of one connector. */
export type DrmConnector = Displays['drm'][number];

export type NightLight = NonNullable<Displays['night_light']>;

/** Also the inventory's "displays": one reader builds both, so the two types are one. */
export type Displays = Replies['peripherals.displays'];

type SameType<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
type Holds<T extends true> = T;
/** Fails to compile when the inventory's displays drift from "peripherals.displays". */
export type InventoryDisplaysAgree = Holds<SameType<Displays, HardwareInventory['displays']>>;

/** A CUPS queue of "peripherals.printers"; detail keys come from lpstat's own labels. */
export type PrinterQueue = NonNullable<Replies['peripherals.printers']>['printers'][number];

export type Printers = NonNullable<Replies['peripherals.printers']>;

export type BluetoothDevice = NonNullable<Replies['peripherals.bluetooth']>['devices'][number];

export type Bluetooth = NonNullable<Replies['peripherals.bluetooth']>;

export type Camera = Extract<Replies['peripherals.cameras'], { cameras: unknown }>['cameras'][number];

/** "peripherals.cameras": an empty list when no video node exists. */
export type Cameras = Replies['peripherals.cameras'];

export type AudioDevice = NonNullable<Replies['peripherals.audio']>['devices'][number];

export type AudioDevices = NonNullable<Replies['peripherals.audio']>;

export type SpeakerTest = NonNullable<Replies['peripherals.speaker_test']>;

export type MicTest = NonNullable<Replies['peripherals.mic_test']>;

/** One top-level lsblk device with four members added; lsblk's own members pass through. */
export type BlockDisk = NonNullable<Replies['storage.devices']>['disks'][number];

/** null data when lsblk could not be run ("unsupported"). */
export type BlockDevices = NonNullable<HardwareInventory['storage']>;

/** Every section is that query's data, null when its reply carried none (a missing tool). */
export type HardwareInventory = Replies['hardware.inventory'];

/** One entry of a configuration folder; content "" when it is not a readable text file. */
export type FolderFile = BootSettings['grub_d'][number];

/** "settings.system": values as the tools print them; strings from gsettings keep their quotes. */
export type HostSettings = Replies['settings.system'];

export type LocaleList = Replies['settings.locales'];

export type SecureBootState = BootSettings['secure_boot'];

export type BootSettings = Replies['settings.boot'];

export type KernelParams = Replies['settings.kernel_params'];

export type SystemdSettings = Replies['settings.systemd'];

/** "devtools.env" data. */
export type DevEnvironment = Replies['devtools.env'];

/** "devtools.path" data. */
export type DevPath = Replies['devtools.path'];

/** "devtools.node_versions" data. */
export type DevNodeVersions = Replies['devtools.node_versions'];

/** "devtools.inventory" data. */
export type DevInventory = Replies['devtools.inventory'];

/** A "devtools.sdks" row. */
export type DevSdk = Replies['devtools.sdks'][number];

/** "devtools.venvs" data. */
export type DevVenvs = Replies['devtools.venvs'];

/** "devtools.caches" data. */
export type DevCaches = Replies['devtools.caches'];

/** "devtools.git" data (null when git is missing). */
export type DevGit = NonNullable<Replies['devtools.git']>;

/** "devtools.health" data. */
export type DevHealth = Replies['devtools.health'];

/** "devtools.projects" data (null when the folder is refused). */
export type DevProjects = NonNullable<Replies['devtools.projects']>;

/** A "devtools.databases" row. */
export type DevDatabase = Replies['devtools.databases'][number];

/** "devtools.updates" data: each check carries exactly one result member. */
export type DevUpdates = Replies['devtools.updates'];

export type EnvironmentSettings = Replies['settings.environment'];

/** "settings.desktop": gsettings values as plain values (texts, booleans, numbers, lists), null when unreadable. */
export type GSettingValue = string | number | boolean | GSettingValue[] | null;
export type DesktopSettings = Replies['settings.desktop'];

/** "settings.panels": one GNOME Settings panel. */
export type SettingsPanel = NonNullable<Replies['settings.panels']>[number];

/** One installed Debian package; "size" in bytes, "installed" in seconds since 1970. */
export type AptPackage = NonNullable<Replies['software.apt']>[number];

/** One installed snap: snapd's values as sent ("verified" is the publisher's validation text). */
export type SnapRow = NonNullable<Replies['software.snap']>[number];

export type SnapConnection = NonNullable<Replies['software.snap_connections']>[number];

export type FlatpakRow = NonNullable<Replies['software.flatpak']>[number];

export type FlatpakRemote = NonNullable<Replies['software.flatpak_remotes']>[number];

export type FlatpakPermissions = NonNullable<Replies['software.flatpak_permissions']>;

export type AppImageFile = AppImages['found'][number];

export type AppImages = Replies['software.appimage'];

/** One application launcher (desktop entry of type Application). */
export type Launcher = Replies['software.launchers'][number];

/** A visible launcher with the package that provides it. */
export type AppRow = Replies['software.apps'][number];

export type UnusedApp = Replies['software.unused'][number];

export type CleanupCategoryRow = CleanupScan['categories'][number];

export type CleanupScan = Replies['cleanup.scan'];

export type CleanupItems = NonNullable<Replies['cleanup.items']>;

export type CleanupHistoryRow = Replies['cleanup.history'][number];

export type CleanupRecommendations = Replies['cleanup.recommendations'];

export type FragmentationRow = Replies['cleanup.fragmentation'][number];

export type ContainerRow = NonNullable<Replies['containers.list']>[number];

export type ContainersOverview = NonNullable<Replies['containers.overview']>;

export type ContainerHealthRow = Replies['containers.health'][number];

export type ImageRow = NonNullable<Replies['containers.images']>[number];

export type VolumeRow = NonNullable<Replies['containers.volumes']>[number];

export type NetworkRow = NonNullable<Replies['containers.networks']>[number];

export type DockerDiskUse = NonNullable<Replies['containers.df']>;

export type ContainerStatsRow = NonNullable<Replies['containers.stats']>[number];

/** One TCP or UDP socket of the machine; pid and process null when the owner is unknown. */
export type SocketRow = Replies['network.connections'][number];

export type ServiceRow = NonNullable<Replies['services.list']>[number];

export type UnitDetails = NonNullable<Replies['services.details']>;

export type UnitDependency = Replies['services.deps']['requires'][number];

export type FailedUnit = NonNullable<Replies['services.failed']>[number];

export type TimerRow = NonNullable<Replies['services.timers']>[number];

export type HeavyServiceRow = NonNullable<Replies['services.heavy']>['top'][number];

export type AutostartRow = Replies['services.startup']['autostart'][number];

export type CronJobs = Replies['services.cron'];

export type BootTiming = NonNullable<Replies['services.boot']>;

export type ServiceRecommendations = Replies['services.recommendations'];

export type ListeningSocket = Replies['security.ports'][number];

export type SudoAudit = Replies['security.sudo'];
export type SecurityFinding = UserAudit['findings'][number];
export type UserAudit = Replies['security.users'];
export type PersistenceIndicator = PersistenceReport['indicators'][number];
export type PersistenceReport = Replies['security.persistence'];
export type UsbSecurity = Replies['security.usb'];
export type PermissionCheck = PermissionAudit['checks'][number];
export type PermissionAudit = Replies['security.permissions'];
export type SshRecommendation = NonNullable<Replies['security.ssh']['recommendations']>[number];
export type SshAudit = Replies['security.ssh'];
export type CertificateRow = CertificateAudit['certificates'][number];
export type CertificateAudit = NonNullable<Replies['security.certs']>;
export type ScoreCheck = SecurityScore['checks'][number];
export type SecurityScore = Replies['security.score'];

export type FirewallState = NonNullable<Replies['security.firewall']>;
export type AppArmorState = Replies['security.apparmor'];
export type SecurityEvents = Replies['security.events'];
export type SecurityLogins = Replies['security.logins'];
export type SecurityOverview = Replies['security.overview'];
export type PrivacySettingRow = PrivacyState['gnome'][number];
export type SnapConnectionRow = PrivacyState['sensitive_snap_permissions'][number];
export type PrivacyState = Replies['security.privacy'];
export type BrowserProfile = Replies['security.browsers'][number];
export type SshKeyRow = SshKeys['keys'][number];
export type SshKeys = Replies['security.ssh_keys'];

export type ProcessNetUse = Replies['network.process_usage']['processes'][number];

/** One running process as the process table describes it. */
export type ProcessRow = ProcessList['processes'][number];

export type ProcessList = Replies['processes.list'];

export type ProcessNode = Replies['processes.tree'][number];

export type TopProcesses = Replies['processes.top'];

/** Where a program comes from; version only for Debian packages. */
export type ExeOrigin = NonNullable<ProcessDetails['origin']>;

export type ProcessDetails = NonNullable<Replies['processes.details']>;

export type LeakIndicator = Replies['processes.leaks']['indicators'][number];

export type LeakReport = Replies['processes.leaks'];

/** One interface of `ip -j addr` with its counters, NetworkManager row, rates and sysfs facts. */
export type NetworkInterface = Replies['network.interfaces']['interfaces'][number];

export type NetworkInterfaces = Replies['network.interfaces'];

export type WifiNetwork = WifiState['networks'][number];

export type WifiState = NonNullable<Replies['network.wifi']>;

export type SavedConnection = NonNullable<Replies['network.saved']>['connections'][number];

export type DnsConfiguration = Replies['network.dns'];

export type VpnState = Replies['network.vpn'];

/** GNOME's settings as plain values, credentials masked; null where unset or without gsettings. */
export type ProxySettings = Replies['network.proxy'];

export type NetworkUsage = Replies['network.usage'];

export type PingReport = NonNullable<Replies['network.ping']>;

export type TraceReport = NonNullable<Replies['network.trace']>;

export type LookupReport = NonNullable<Replies['network.lookup']>;

export type ConnectivityReport = NonNullable<Replies['network.connectivity']>;

export type TroubleshootReport = NonNullable<Replies['network.troubleshoot']>;

/** Also the data of a failed test ("unsupported"). */
export type SpeedTestRecord = NonNullable<Replies['network.speedtest']>;

export type NetworkRoutes = Replies['network.routes'];

export type PodmanList = NonNullable<Replies['containers.podman']>;

export type VirtualMachines = Replies['virt.vms'];

export type VmDetails = NonNullable<Replies['virt.vm_details']>;

export type VirtualBoxMachine = NonNullable<Replies['virt.virtualbox']>[number];

export type VirtCapabilities = Replies['virt.capabilities'];

/** A stored backup job (backup-jobs.json). */
export type BackupJob = Replies['backup.save_job'];

/** "reports.list": one kind of the report catalogue. */
export type ReportKind = Replies['reports.list'][number];

/** "reports.generate": a generated report; "sections" depends on the kind. */
export type Report = Replies['reports.generate'];

/** Arguments of "reports.generate" (and of "reports.export" beside its own). */
export interface ReportArgs {
  kind: string;
  range?: string;
  sections?: string[];
  /** Forces a new request; ignored by the program. */
  n?: number;
  go?: number;
}

/** "reports.export": the written file(s). */
export type ReportExport = Replies['reports.export'];

/** "reports.saved": one report saved by an automation. */
export type SavedReport = Replies['reports.saved'][number];

/** "backup.jobs": a job with its last runs and its destination's state. */
export type BackupJobRow = Replies['backup.jobs'][number];

/** One line of the backup history. */
export type BackupHistoryEntry = Replies['backup.history'][number];

export type BackupStatus = Replies['backup.status'];

export type BackupChecklist = Replies['backup.checklist'];

/** A recovery point; its keys depend on the job's engine. */
export type BackupSnapshot = Replies['backup.snapshots'][number];

/** "backup.tools": backup programs, GPG identities and the kinds of backup. */
export type BackupTools = Replies['backup.tools'];

/** A proposed backup destination: a mounted file system or a gvfs mount. */
export type DestinationRow = BackupDestinations['destinations'][number];

export type BackupDestinations = Replies['backup.destinations'];

export type BackupStorage = Replies['backup.storage'];

/** "api.keys": one API key, without its secret or digest. */
export type ApiKeyInfo = Replies['api.keys'][number];

/** "api.create_key": the secret, shown this once. */
export type ApiKeyCreated = Replies['api.create_key'];

/** "api.usage": one line of the usage log, newest first. */
export type ApiUsageLine = Replies['api.usage'][number];

/** "api.status": the local API's switch, listener and counts. */
export type ApiStatus = Replies['api.status'];

/** A stored automation rule (automations.json). */
export interface Automation {
  id: string;
  name: string;
  enabled: boolean;
  trigger: { type: string; [key: string]: unknown };
  action: { type: string; [key: string]: unknown };
  retry: { max: number; delay_minutes: number };
  last_run: string | null;
  last_result: string | null;
  last_detail: string | null;
  created: string;
  require_approval: boolean;
  pending_since: string | null;
}

/** A rule as the automation queries show it. */
export type AutomationView = Replies['automation.list'][number];

/** One line of the automation run log. */
export type AutomationRun = Replies['automation.history']['runs'][number];

export type AutomationTemplate = Replies['automation.templates'][number];

/** plugin.json of an installed plugin, all eight fields. */
export type PluginManifest = NonNullable<PluginEntry['manifest']>;

/** One entry of the plugin store: a checked manifest or the reason it failed. */
export type PluginEntry = Replies['app.plugins']['plugins'][number];

export const QUERIES = {
  'app.capabilities': query<Replies['app.capabilities']>({}),
  'app.prefs': query<Replies['app.prefs']>({}),
  'app.save_prefs': wholeArgs<Replies['app.save_prefs'], { prefs: Partial<Prefs> }>(),
  'app.reset_prefs': query<Replies['app.reset_prefs']>({}),
  'app.diagnostics': query<Replies['app.diagnostics']>({}),
  'app.history': query<Replies['app.history'], { limit?: number }>({ limit: true }),
  'app.audit': query<Replies['app.audit'], { limit?: number }>({ limit: true }),
  'app.maintenance': query<Replies['app.maintenance']>({}),
  'app.version': query<Replies['app.version']>({}),
  'app.first_run': query<Replies['app.first_run']>({}),
  'app.export_config': query<Replies['app.export_config'], { dest: string; include_secrets?: boolean }>({
    dest: true,
    include_secrets: true,
  }),
  'app.import_config': query<Replies['app.import_config'], { path: string }>({ path: true }),
  'app.bug_report': query<Replies['app.bug_report'], { dest: string; description?: string }>({
    dest: true,
    description: true,
  }),
  'app.plugins': query<Replies['app.plugins']>({}),
  'app.plugin_install': query<Replies['app.plugin_install'], { path: string }>({ path: true }),
  'app.plugin_remove': query<Replies['app.plugin_remove'], { id: string }>({ id: true }),
  'app.plugin_run': query<Replies['app.plugin_run'], { id: string }>({ id: true }),
  'storage.usage': query<Replies['storage.usage']>({}),
  'storage.largest': query<Replies['storage.largest'], { path: string; min_mb?: number; limit?: number }>({
    path: true,
    min_mb: true,
    limit: true,
  }),
  'storage.old': query<Replies['storage.old'], { path: string; days?: number; min_mb?: number }>({
    path: true,
    days: true,
    min_mb: true,
  }),
  'storage.empty': query<Replies['storage.empty'], { path: string }>({ path: true }),
  'storage.analyze': query<Replies['storage.analyze'], { path: string; depth?: number }>({ path: true, depth: true }),
  'storage.downloads': query<Replies['storage.downloads'], { days?: number }>({ days: true }),
  'storage.caches': query<Replies['storage.caches']>({}),
  'storage.duplicates': query<Replies['storage.duplicates'], { path: string; min_kb?: number }>({ path: true, min_kb: true }),
  'storage.snapshot': query<Replies['storage.snapshot'], { path: string }>({ path: true }),
  'storage.compare': query<Replies['storage.compare'], { path: string }>({ path: true }),
  'storage.devices': query<Replies['storage.devices']>({}),
  'storage.fstab': query<Replies['storage.fstab']>({}),
  'storage.history': query<Replies['storage.history']>({}),
  'storage.smart': query<Replies['storage.smart'], { device: string }>({ device: true }),
  'storage.errors': query<Replies['storage.errors']>({}),
  'storage.encryption': query<Replies['storage.encryption']>({}),
  'users.list': query<Replies['users.list']>({}),
  'users.groups': query<Replies['users.groups']>({}),
  'users.sessions': query<Replies['users.sessions']>({}),
  'users.logins': query<Replies['users.logins']>({}),
  'users.details': query<Replies['users.details'], { name: string }>({ name: true }),
  'users.resources': query<Replies['users.resources']>({}),
  'users.disk': query<Replies['users.disk']>({}),
  'users.ownership': query<Replies['users.ownership'], { path: string }>({ path: true }),
  'users.recommendations': query<Replies['users.recommendations']>({}),
  'alerts.list': query<Replies['alerts.list']>({}),
  'alerts.mark': wholeArgs<Replies['alerts.mark'], MarkArgs>(),
  'alerts.clear': query<Replies['alerts.clear']>({}),
  'alerts.rules': query<Replies['alerts.rules']>({}),
  'alerts.save_rules': wholeArgs<Replies['alerts.save_rules'], { rules: AlertRules | AlertRulesView }>(),
  'alerts.test': query<Replies['alerts.test']>({}),
  'alerts.test_webhook': query<Replies['alerts.test_webhook']>({}),
  'alerts.webhook_log': query<Replies['alerts.webhook_log']>({}),
  'metrics.current': query<Replies['metrics.current']>({}),
  'metrics.history': query<Replies['metrics.history'], { range?: HistoryRange }>({ range: true }),
  'storage.io': query<Replies['storage.io']>({}),
  'settings.config_snapshot': query<Replies['settings.config_snapshot']>({}),
  'settings.config_snapshots': query<Replies['settings.config_snapshots']>({}),
  'settings.config_compare': query<Replies['settings.config_compare'], { a: string; b: string }>({ a: true, b: true }),
  'updates.summary': query<Replies['updates.summary']>({}),
  'updates.apt': query<Replies['updates.apt']>({}),
  'updates.snap': query<Replies['updates.snap']>({}),
  'updates.flatpak': query<Replies['updates.flatpak']>({}),
  'updates.kernels': query<Replies['updates.kernels']>({}),
  'updates.reboot': query<Replies['updates.reboot']>({}),
  'updates.release': query<Replies['updates.release']>({}),
  'updates.policy': query<Replies['updates.policy']>({}),
  'updates.repo_health': query<Replies['updates.repo_health']>({}),
  'updates.holds': query<Replies['updates.holds']>({}),
  'updates.broken': query<Replies['updates.broken']>({}),
  'updates.history': query<Replies['updates.history'], { limit?: number }>({ limit: true }),
  'updates.changelog': query<Replies['updates.changelog'], { package: string }>({ package: true }),
  'updates.firmware': query<Replies['updates.firmware']>({}),
  'updates.drivers': query<Replies['updates.drivers']>({}),
  'drivers.modules': query<Replies['drivers.modules']>({}),
  'drivers.module_info': query<Replies['drivers.module_info'], { name: string }>({ name: true }),
  'drivers.compat': query<Replies['drivers.compat']>({}),
  'drivers.errors': query<Replies['drivers.errors']>({}),
  'drivers.backup': query<Replies['drivers.backup']>({}),
  'drivers.backup_save': query<Replies['drivers.backup_save']>({}),
  'drivers.list': query<Replies['drivers.list']>({}),
  'drivers.firmware': query<Replies['drivers.firmware']>({}),
  'drivers.firmware_history': query<Replies['drivers.firmware_history']>({}),
  'drivers.recommendations': query<Replies['drivers.recommendations']>({}),
  'performance.bottlenecks': query<Replies['performance.bottlenecks']>({}),
  'performance.throttling': query<Replies['performance.throttling']>({}),
  'performance.compare': query<Replies['performance.compare'], { from: string; to: string }>({ from: true, to: true }),
  'performance.mark': query<Replies['performance.mark'], { label: string }>({ label: true }),
  'performance.marks': query<Replies['performance.marks']>({}),
  'performance.benchmark_cpu': query<Replies['performance.benchmark_cpu']>({}),
  'performance.benchmark_mem': query<Replies['performance.benchmark_mem']>({}),
  'system.overview': query<Replies['system.overview']>({}),
  'system.summary': query<Replies['system.summary']>({}),
  'hardware.pci': query<Replies['hardware.pci']>({}),
  'hardware.cpu': query<Replies['hardware.cpu']>({}),
  'hardware.memory': query<Replies['hardware.memory']>({}),
  'hardware.board': query<Replies['hardware.board']>({}),
  'drivers.bios': query<Replies['drivers.bios']>({}),
  'hardware.gpu': query<Replies['hardware.gpu']>({}),
  'files.list': keyedWhole<Replies['files.list'], FolderListArgs>({ path: true, hidden: true, offset: true, limit: true }),
  'files.props': query<Replies['files.props'], { path: string }>({ path: true }),
  'files.checksum': query<Replies['files.checksum'], { path: string; algo?: string }>({ path: true, algo: true }),
  'files.compare': query<Replies['files.compare'], { a: string; b: string }>({ a: true, b: true }),
  'files.preview': query<Replies['files.preview'], { path: string }>({ path: true }),
  'files.archive_list': query<Replies['files.archive_list'], { path: string }>({ path: true }),
  'files.archive_test': query<Replies['files.archive_test'], { path: string }>({ path: true }),
  'files.search': wholeArgs<Replies['files.search'], FileSearchArgs>(),
  'files.types': query<Replies['files.types'], { path: string }>({ path: true }),
  'files.compare_dirs': query<Replies['files.compare_dirs'], { a: string; b: string }>({ a: true, b: true }),
  'files.trash': query<Replies['files.trash']>({}),
  'files.places': query<Replies['files.places']>({}),
  'files.recent': query<Replies['files.recent']>({}),
  'files.activity': query<Replies['files.activity']>({}),
  'files.recovery': query<Replies['files.recovery']>({}),
  'backup.jobs': query<Replies['backup.jobs']>({}),
  'backup.save_job': wholeArgs<Replies['backup.save_job'], { job: Partial<BackupJob> }>(),
  'backup.delete_job': query<Replies['backup.delete_job'], { id: string }>({ id: true }),
  'backup.snapshots': query<Replies['backup.snapshots'], { id: string }>({ id: true }),
  'backup.history': query<Replies['backup.history']>({}),
  'backup.status': query<Replies['backup.status']>({}),
  'backup.checklist': query<Replies['backup.checklist']>({}),
  /** Data is [] (status "partial") for an encrypted tar archive. */
  'backup.browse': query<Replies['backup.browse'], { id: string; snapshot: string }>({
    id: true,
    snapshot: true,
  }),
  'backup.tools': query<Replies['backup.tools']>({}),
  'backup.destinations': query<Replies['backup.destinations']>({}),
  'backup.storage': query<Replies['backup.storage']>({}),
  /** Always "partial": writing the stick is left to the desktop's tools. */
  'backup.recovery_media': query<Replies['backup.recovery_media']>({}),
  'automation.list': query<Replies['automation.list']>({}),
  'automation.save': wholeArgs<Replies['automation.save'], { automation: Partial<Automation> }>(),
  'automation.delete': query<Replies['automation.delete'], { id: string }>({ id: true }),
  'automation.toggle': query<Replies['automation.toggle'], { id: string; enabled?: boolean }>({ id: true, enabled: true }),
  'automation.run_now': query<Replies['automation.run_now'], { id: string }>({ id: true }),
  'automation.approve': query<Replies['automation.approve'], { id: string; approve?: boolean }>({
    id: true,
    approve: true,
  }),
  'automation.pending': query<Replies['automation.pending']>({}),
  'automation.history': query<Replies['automation.history']>({}),
  'automation.events': query<Replies['automation.events']>({}),
  'automation.upcoming': query<Replies['automation.upcoming']>(
    {},
  ),
  'automation.templates': query<Replies['automation.templates']>({}),
  'reports.list': query<Replies['reports.list']>({}),
  'reports.generate': keyedWhole<Replies['reports.generate'], ReportArgs>({ kind: true }),
  'reports.export': keyedWhole<Replies['reports.export'], ReportArgs & { format: 'json' | 'csv' | 'html' | 'pdf'; dest: string }>({
    kind: true,
    format: true,
    dest: true,
  }),
  'reports.saved': query<Replies['reports.saved']>({}),
  'reports.history': query<Replies['reports.history'], { limit?: number; module?: string | null }>({ limit: true, module: true }),
  'hardware.usb': query<Replies['hardware.usb']>({}),
  'hardware.events': query<Replies['hardware.events']>({}),
  'peripherals.history': query<Replies['peripherals.history']>({}),
  'hardware.input': query<Replies['hardware.input']>({}),
  'hardware.sensors': query<Replies['hardware.sensors']>({}),
  'hardware.audio': query<Replies['hardware.audio']>({}),
  'hardware.network': query<Replies['hardware.network']>({}),
  'hardware.diagnostics': query<Replies['hardware.diagnostics']>({}),
  'hardware.inventory': query<Replies['hardware.inventory']>({}),
  'power.battery': query<Replies['power.battery']>({}),
  'power.history': query<Replies['power.history']>({}),
  'power.profiles': query<Replies['power.profiles']>({}),
  'power.settings': query<Replies['power.settings']>({}),
  'power.consumers': query<Replies['power.consumers']>({}),
  'power.recommendations': query<Replies['power.recommendations']>({}),
  'power.schedule': query<Replies['power.schedule']>({}),
  'peripherals.displays': query<Replies['peripherals.displays']>({}),
  'peripherals.nightlight': query<Replies['peripherals.nightlight']>({}),
  'peripherals.printers': query<Replies['peripherals.printers']>({}),
  'peripherals.bluetooth': query<Replies['peripherals.bluetooth']>({}),
  'peripherals.cameras': query<Replies['peripherals.cameras']>({}),
  'peripherals.audio': query<Replies['peripherals.audio']>({}),
  'peripherals.speaker_test': counted<Replies['peripherals.speaker_test'], { channel?: string }>({ channel: true }),
  'peripherals.mic_test': counted<Replies['peripherals.mic_test'], Record<never, never>>({}),
  'settings.system': query<Replies['settings.system']>({}),
  'settings.timezones': query<Replies['settings.timezones']>({}),
  'settings.locales': query<Replies['settings.locales']>({}),
  'settings.boot': query<Replies['settings.boot']>({}),
  'settings.kernel_params': query<Replies['settings.kernel_params']>({}),
  'settings.systemd': query<Replies['settings.systemd']>({}),
  'settings.environment': query<Replies['settings.environment']>({}),
  'settings.desktop': query<Replies['settings.desktop']>({}),
  'settings.panels': query<Replies['settings.panels']>({}),
  'software.apt': query<Replies['software.apt']>({}),
  'software.snap': query<Replies['software.snap']>({}),
  'software.snap_connections': query<Replies['software.snap_connections'], { name: string }>({ name: true }),
  'software.flatpak': query<Replies['software.flatpak']>({}),
  'software.flatpak_remotes': query<Replies['software.flatpak_remotes']>({}),
  'software.flatpak_permissions': query<Replies['software.flatpak_permissions'], { app: string }>({ app: true }),
  'software.appimage': query<Replies['software.appimage']>({}),
  'software.repos': query<Replies['software.repos']>({}),
  'software.history': query<Replies['software.history']>({}),
  'software.orphans': query<Replies['software.orphans']>({}),
  'software.failed': query<Replies['software.failed']>({}),
  'software.licenses': query<Replies['software.licenses']>({}),
  'software.search': query<Replies['software.search'], { q: string; source?: string }>({ q: true, source: true }),
  'software.details': query<Replies['software.details'], { name: string; source?: string }>({ name: true, source: true }),
  'software.manifest': query<Replies['software.manifest']>({}),
  'software.launchers': query<Replies['software.launchers']>({}),
  'software.apps': query<Replies['software.apps']>({}),
  'software.categories': query<Replies['software.categories']>({}),
  'software.unused': query<Replies['software.unused'], { days?: number }>({ days: true }),
  'cleanup.orphaned_data': query<Replies['cleanup.orphaned_data']>({}),
  'cleanup.broken_shortcuts': query<Replies['cleanup.broken_shortcuts']>({}),
  'cleanup.scan': query<Replies['cleanup.scan']>({}),
  'cleanup.items': query<Replies['cleanup.items'], { category: string }>({ category: true }),
  'cleanup.history': query<Replies['cleanup.history']>({}),
  'cleanup.exclusions': query<Replies['cleanup.exclusions']>({}),
  'cleanup.set_exclusions': wholeArgs<Replies['cleanup.set_exclusions'], { paths: string[] }>(),
  'cleanup.recommendations': query<Replies['cleanup.recommendations']>({}),
  'cleanup.fragmentation': query<Replies['cleanup.fragmentation']>({}),
  'devtools.env': query<Replies['devtools.env']>({}),
  'devtools.path': query<Replies['devtools.path']>({}),
  'devtools.inventory': query<Replies['devtools.inventory']>({}),
  'devtools.node_versions': query<Replies['devtools.node_versions']>({}),
  'devtools.sdks': query<Replies['devtools.sdks']>({}),
  'devtools.venvs': query<Replies['devtools.venvs']>({}),
  'devtools.caches': query<Replies['devtools.caches']>({}),
  'devtools.git': query<Replies['devtools.git']>({}),
  'devtools.health': query<Replies['devtools.health']>({}),
  'devtools.projects': query<Replies['devtools.projects'], { path: string }>({ path: true }),
  'devtools.databases': query<Replies['devtools.databases']>({}),
  'devtools.ports': query<Replies['devtools.ports']>({}),
  'devtools.processes': query<Replies['devtools.processes']>({}),
  'devtools.updates': query<Replies['devtools.updates']>({}),
  'changes.hardware': query<Replies['changes.hardware']>({}),
  'changes.permissions': query<Replies['changes.permissions']>({}),
  'changes.hardware_check': query<Replies['changes.hardware_check']>({}),
  'changes.permissions_check': query<Replies['changes.permissions_check']>({}),
  'containers.overview': query<Replies['containers.overview']>({}),
  'containers.list': query<Replies['containers.list']>({}),
  'containers.inspect': query<Replies['containers.inspect'], { id: string }>({ id: true }),
  'containers.logs': query<Replies['containers.logs'], { id: string; lines?: number }>({ id: true, lines: true }),
  'containers.health': query<Replies['containers.health']>({}),
  'containers.images': query<Replies['containers.images']>({}),
  'containers.volumes': query<Replies['containers.volumes']>({}),
  'containers.networks': query<Replies['containers.networks']>({}),
  'containers.df': query<Replies['containers.df']>({}),
  'containers.compose': query<Replies['containers.compose']>({}),
  'containers.stats': query<Replies['containers.stats']>({}),
  'containers.podman': query<Replies['containers.podman']>({}),
  'virt.capabilities': query<Replies['virt.capabilities']>({}),
  'virt.vms': query<Replies['virt.vms']>({}),
  'virt.vm_details': query<Replies['virt.vm_details'], { name: string }>({ name: true }),
  'virt.virtualbox': query<Replies['virt.virtualbox']>({}),
  'network.interfaces': query<Replies['network.interfaces']>({}),
  'network.wifi': query<Replies['network.wifi']>({}),
  'network.saved': query<Replies['network.saved']>({}),
  'network.dns': query<Replies['network.dns']>({}),
  'network.vpn': query<Replies['network.vpn']>({}),
  'network.connections': query<Replies['network.connections']>({}),
  'security.connections': query<Replies['security.connections']>({}),
  'network.process_usage': query<Replies['network.process_usage']>({}),
  'processes.list': query<Replies['processes.list']>({}),
  'processes.tree': query<Replies['processes.tree']>({}),
  'processes.top': query<Replies['processes.top']>({}),
  'processes.details': query<Replies['processes.details'], { pid: number }>({ pid: true }),
  'processes.leaks': query<Replies['processes.leaks']>({}),
  'network.routes': query<Replies['network.routes']>({}),
  'network.proxy': query<Replies['network.proxy']>({}),
  'network.events': query<Replies['network.events']>({}),
  'network.usage': query<Replies['network.usage']>({}),
  'network.ping': stamped(query<Replies['network.ping'], { host: string; count?: number }>({ host: true, count: true })),
  'network.trace': stamped(query<Replies['network.trace'], { host: string }>({ host: true })),
  'network.lookup': stamped(query<Replies['network.lookup'], { host: string; type?: string }>({ host: true, type: true })),
  'network.connectivity': stamped(query<Replies['network.connectivity'], object>({})),
  'network.troubleshoot': stamped(query<Replies['network.troubleshoot'], object>({})),
  'network.speedtest': stamped(query<Replies['network.speedtest'], object>({})),
  'security.ports': query<Replies['security.ports']>({}),
  'services.list': query<Replies['services.list'], { user?: boolean }>({ user: true }),
  'services.details': query<Replies['services.details'], { unit: string; user?: boolean }>({ unit: true, user: true }),
  'services.deps': query<Replies['services.deps'],
    { unit: string; user?: boolean }
  >({ unit: true, user: true }),
  'services.logs': query<Replies['services.logs'], { unit: string; user?: boolean; lines?: number }>({
    unit: true,
    user: true,
    lines: true,
  }),
  'services.failed': query<Replies['services.failed']>({}),
  'services.timers': query<Replies['services.timers']>({}),
  'services.heavy': query<Replies['services.heavy']>({}),
  'services.startup': query<Replies['services.startup']>({}),
  'services.cron': query<Replies['services.cron']>({}),
  'services.boot': query<Replies['services.boot']>({}),
  'services.recommendations': query<Replies['services.recommendations']>({}),
  'logs.query': keyedWhole<Replies['logs.query'], JournalQueryArgs>({ lines: true }),
  'logs.boots': query<Replies['logs.boots']>({}),
  'logs.crashes': query<Replies['logs.crashes']>({}),
  'logs.app_logs': query<Replies['logs.app_logs']>({}),
  'logs.read_app_log': query<Replies['logs.read_app_log'], { path: string }>({ path: true }),
  'logs.issues': query<Replies['logs.issues']>({}),
  'logs.recommendations': query<Replies['logs.recommendations']>({}),
  'logs.repair_history': query<Replies['logs.repair_history']>({}),
  'logs.report': query<Replies['logs.report']>({}),
  'logs.diag_history': query<Replies['logs.diag_history']>({}),
  'security.sudo': query<Replies['security.sudo']>({}),
  'users.sudo': query<Replies['users.sudo']>({}),
  'security.users': query<Replies['security.users']>({}),
  'security.persistence': query<Replies['security.persistence']>({}),
  'security.secureboot': query<Replies['security.secureboot']>({}),
  'security.usb': query<Replies['security.usb']>({}),
  'security.permissions': query<Replies['security.permissions']>({}),
  'security.ssh': query<Replies['security.ssh']>({}),
  'security.certs': query<Replies['security.certs']>({}),
  'security.score': query<Replies['security.score']>({}),
  'security.password_policy': query<Replies['security.password_policy']>({}),
  'settings.validation': query<Replies['settings.validation']>({}),
  'security.antivirus': query<Replies['security.antivirus']>({}),
  'updates.lifecycle': query<Replies['updates.lifecycle']>({}),
  'security.vulnerabilities': query<Replies['security.vulnerabilities']>({}),
  'security.compliance': query<Replies['security.compliance']>({}),
  'security.firewall': query<Replies['security.firewall']>({}),
  'security.apparmor': query<Replies['security.apparmor']>({}),
  'security.events': query<Replies['security.events']>({}),
  'security.logins': query<Replies['security.logins']>({}),
  'security.overview': query<Replies['security.overview']>({}),
  'security.privacy': query<Replies['security.privacy']>({}),
  'security.browsers': query<Replies['security.browsers']>({}),
  'security.ssh_keys': query<Replies['security.ssh_keys']>({}),
  'api.status': query<Replies['api.status']>({}),
  'api.keys': query<Replies['api.keys']>({}),
  'api.create_key': wholeArgs<Replies['api.create_key'], { name: string; scopes?: string[] }>(),
  'api.revoke_key': query<Replies['api.revoke_key'], { id: string }>({ id: true }),
  'api.usage': query<Replies['api.usage']>({}),
  'api.openapi': query<Replies['api.openapi']>({}),
} as const satisfies Record<string, QuerySpec<unknown, unknown>>;

export type QueryName = keyof typeof QUERIES;
type SpecOf<N extends QueryName> = (typeof QUERIES)[N];
export type QueryArgs<N extends QueryName> = SpecOf<N> extends QuerySpec<infer A, unknown> ? A : never;
export type QueryData<N extends QueryName> = SpecOf<N> extends QuerySpec<object, infer D> ? D : never;

export function isQueryName(value: unknown): value is QueryName {
  return typeof value === 'string' && Object.prototype.hasOwnProperty.call(QUERIES, value);
}

/** One row of the program's query table as its test probe prints it. */
export interface ProgramQueryRow {
  name: string;
  args: string[];
  whole: boolean;
}

/** What differs between the program's table and this registry; empty when they agree. */
export function registryDifferences(
  program: readonly ProgramQueryRow[],
  registry: Record<string, { keys: readonly string[]; whole: boolean; awaited?: boolean }> = QUERIES,
): string[] {
  const out: string[] = [];
  const programNames = new Map(program.map((r) => [r.name, r]));
  for (const [name, row] of programNames) {
    if (!Object.prototype.hasOwnProperty.call(registry, name)) {
      out.push(`only in the program: ${name}`);
      continue;
    }
    const ours = registry[name];
    if (ours.keys.join(',') !== row.args.join(','))
      out.push(`arguments of ${name}: program [${row.args.join(', ')}], front end [${ours.keys.join(', ')}]`);
    if (ours.whole !== row.whole)
      out.push(`${name} reads its whole arguments value: program ${row.whole}, front end ${ours.whole}`);
  }
  for (const [name, spec] of Object.entries(registry))
    if (!programNames.has(name) && !spec.awaited) out.push(`only in the front end: ${name}`);
  return out;
}


// Every query the program answers, with the keys of its arguments and the
// types of its arguments and data. The query hooks and the invalidation take
// names from here, so a misspelled name or argument is a type error; a test
// compares the names and keys with the program's own query table. A query's
// data is its generated reply type (Replies, ./queries) where the program's
// replies declare a shape the pages can read; the types still written here
// are for queries whose declared shape is weaker than what the pages read
// (empty lists on the fixture machine, no data at all there) and, for now,
// for the queries of the files, dashboard and hardware pages.
import type { Replies } from './queries';
import type { Note, Prefs, Task } from './types';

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

export interface Capability {
  id: string;
  name: string;
  status: string;
  reason: string | null;
  install: string | null;
  features: string[];
}

export interface OsSupport {
  id: string;
  version: string;
  pretty: string;
  codename: string;
  supported: boolean;
  message: string;
  session_type?: string;
  [key: string]: unknown;
}

/** "storage.history": hourly usage samples and a straight-line trend per mount. */
export interface UsageSampleMount {
  mount: string | null;
  total: number | null;
  used: number | null;
}
export interface UsageSample {
  ts: number;
  mounts: UsageSampleMount[];
}
export interface UsageTrend {
  mount: string | null;
  change: number;
  per_day: number;
  days_observed: number;
  days_until_full: number | null;
}
export interface UsageHistory {
  points: UsageSample[];
  trend: UsageTrend[];
  note: string;
}

/** "storage.smart": what is readable without administrator rights; NVMe keys only for NVMe drives. */
export interface SmartSummary {
  temperature_c: number | null;
  model?: string | null;
  firmware_rev?: string | null;
  state?: string | null;
  transport?: string | null;
  smartctl_installed: boolean;
  nvme_cli_installed: boolean;
}

export type StorageErrors = Replies['storage.errors'];

/** "storage.encryption": LUKS containers, open crypt mappings and the verdicts. */
export interface Encryption {
  luks_devices: { device: string | null; unlocked: boolean; mapping: string | null }[];
  mapped: { mapper: string | null; name: string | null; mounts: (string | null)[] | null }[];
  root_encrypted: boolean;
  home_encrypted: boolean;
  ecryptfs_home: boolean;
  swap_encrypted_or_none: boolean;
  cryptsetup_installed: boolean;
  note: string;
}

export type MountConfig = Replies['storage.fstab'];

/** "updates.kernels": installed kernel images and what surrounds them. */
export interface KernelRow {
  package: string;
  version: string;
  size: number;
  running: boolean;
}
export interface Kernels {
  running: string;
  installed: KernelRow[];
  removable_by_autoremove: string[];
  pending_updates: { name: string; to: string }[];
  metapackages: string;
  boot_images: string[];
  policy: string;
}

/** "updates.summary": pending update counts; null for a count that could not be taken (the availability says why). */
export type UpdateCounts = Replies['updates.summary'];
/** One row of "updates.apt". */
export interface AptUpdateRow {
  name: string;
  from: string;
  to: string;
  origin: string;
  security: boolean;
  kept_back: boolean;
  kernel: boolean;
  firmware: boolean;
  driver: boolean;
}
export type AptUpdates = Replies['updates.apt'];
export interface SnapRefreshRow {
  name: unknown;
  version: unknown;
  revision: unknown;
  channel: unknown;
  publisher: unknown;
}
export interface FlatpakUpdateRow {
  name: string;
  version: string | null;
  branch: string | null;
  origin: string | null;
}
/** "updates.reboot": whether a restart is due. */
export interface RebootState {
  required: boolean;
  flag_file: boolean;
  packages: string[];
  running_kernel: string;
  newest_installed_kernel: string | null;
  kernel_newer_installed: boolean;
  scheduled: string | null;
}
export type ReleaseUpgrade = Replies['updates.release'];
/** One record of a compliance report (password policy, configuration validation). */
export interface CheckRecord {
  id: string;
  check: string;
  status: 'pass' | 'warn' | 'fail' | 'info';
  detail: string;
  fix: string;
}
/** "security.password_policy": the machine-wide password rules judged. */
export interface PasswordPolicy {
  checks: CheckRecord[];
  passed: number;
  total: number;
  note: string;
}
/** "settings.validation": read-only configuration sanity checks. */
export interface ConfigValidation {
  checks: CheckRecord[];
  failed: number;
  warnings: number;
  note: string;
}
/** One service of a detected security product and its systemctl state. */
export interface SecurityProductService {
  unit: string;
  active: string;
}
export interface SecurityProduct {
  product: string;
  services: SecurityProductService[];
  running: boolean;
  signatures_updated: string | null;
}
/** "security.antivirus": installed endpoint-protection products (detection only). */
export interface SecurityProducts {
  products: SecurityProduct[];
  status: 'protected' | 'installed_not_running' | 'none';
  note: string;
}
/** "updates.lifecycle": support dates of the running release ({codename} alone when not "available"). */
export type ReleaseLifecycle = Replies['updates.lifecycle'];
export interface ConfirmedVulnerability {
  package: unknown;
  installed: unknown;
  fixed_in: unknown;
  origin: unknown;
}
export interface ProPendingFix {
  package: unknown;
  fixed_in: unknown;
  service: unknown;
  status: unknown;
}
/** "security.vulnerabilities": pending security updates and Ubuntu Pro's status. */
export interface Vulnerabilities {
  confirmed: { count: number; packages: ConfirmedVulnerability[]; meaning: string };
  pro: { summary: unknown; esm_pending: ProPendingFix[]; livepatch: unknown } | null;
  pro_note: string;
  suspicious: unknown[];
  method: string;
}
export interface ComplianceControl {
  id: string;
  area: string;
  control: string;
  status: 'pass' | 'fail' | 'warn' | 'unknown';
  evidence: string;
}
/** "security.compliance": the baseline of thirteen endpoint controls. */
export interface ComplianceChecklist {
  controls: ComplianceControl[];
  passed: number;
  evaluated: number;
  percent: number;
  framework: string;
  generated: string;
  hostname: string | null;
  os: string | null;
}
/** "updates.policy": how the machine updates itself, as its files say. */
export type UpdatePolicy = Replies['updates.policy'];
export interface RepoIssue {
  severity: 'warning' | 'info';
  repo: unknown;
  file?: unknown;
  issue: string;
}
export type RepoHealth = Replies['updates.repo_health'];
export type BrokenPackages = Replies['updates.broken'];
export type UpdateHistory = Replies['updates.history'];
export type Changelog = NonNullable<Replies['updates.changelog']>;

/** "settings.config_compare": what changed from snapshot a to snapshot b. */
export interface ConfigChange {
  change: 'removed' | 'modified' | 'added';
  file: string;
  diff?: string[];
}
export interface ConfigComparison {
  a: string | null;
  b: string | null;
  changes: ConfigChange[];
  dconf_diff: string[] | null;
  restore: string;
}

export type HistoryEntry = Replies['app.history'][number];

export type AuditEntry = Replies['app.audit'][number];

export interface CrashRecord {
  ts?: string;
  message?: string;
  [key: string]: unknown;
}

export interface Diagnostics {
  pid: number;
  rss: string | null;
  threads: string | null;
  uptime_s: number;
  startup_ms: number;
  tasks_running: number;
  tasks: Task[];
  data_bytes: number;
  history_bytes: number;
  audit_bytes: number;
  metrics_bytes: number;
  agent: { agent_service: string; autostart: boolean; this_process_records_history: boolean };
  capabilities: Capability[];
  os: OsSupport;
  crash_reports: CrashRecord[];
  storage: string;
}

export type VersionInfo = Replies['app.version'];

export interface FirstRunInfo {
  first_run: boolean;
  os: OsSupport;
  missing: { name: string; install: string | null; features: string[] }[];
  groups: string[];
  journal_access: boolean;
  admin: boolean;
  previous_crash: CrashRecord | null;
}

export interface MaintenanceResult {
  removed: string[];
  rotated: string[];
  note: string;
}

export interface DiskUsageRow {
  device: string;
  mount: string;
  fstype: string;
  total: number;
  available: number;
  used: number;
  used_pct: number;
  /** Neither used nor available: the blocks kept for root. */
  reserved?: number;
  removable: boolean;
  kind: string;
}

/** One session of logind: loginctl's own members, some of its properties, "current". */
export type UserSession = Replies['users.sessions'][number];

export type UserLogins = Replies['users.logins'];

export type UserAccount = Replies['users.list'][number];

export type UserGroup = Replies['users.groups'][number];

export type UserDetails = NonNullable<Replies['users.details']>;

export interface UserResources {
  user: string;
  cpu: number | null;
  memory: number;
  processes: number;
}

export type HomeUsage = Replies['users.disk'][number];

export interface FileOwnership {
  by_owner: { owner: string; items: number; size: number }[];
  not_owned_by_you: { path: string; owner: string | null }[];
}

export interface Recommendation {
  severity: 'info' | 'warning';
  text: string;
}

export type Severity = 'info' | 'warning' | 'critical';

/** A stored notification as the inbox answers it. */
export interface StoredNote extends Note {
  id: string;
  ts: string;
  category: string;
  /** As the raiser passed it; escalation turns a warning critical. */
  severity: Severity | string;
  title: string;
  body: string;
  module: string;
  read: boolean;
  acknowledged: boolean;
  escalated: boolean;
  count: number;
}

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
export interface AlertRulesView extends AlertRules {
  webhook_set: boolean;
}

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

export interface CompareRow {
  metric: string;
  before: number | null;
  after: number | null;
  change: number | null;
  pct: number | null;
}

export type PerfComparison = Replies['performance.compare'];

export interface BottleneckFinding {
  severity: 'ok' | 'warning' | 'critical';
  area: 'CPU' | 'Memory' | 'Swap' | 'Disk' | 'Thermal' | 'System';
  evidence: string;
  recommendation: string;
}

/** One logical CPU: the kernel's texts as written (kHz), null where missing. */
export interface CoreFreqRow {
  cpu: string;
  cur_khz: string | null;
  max_khz: string | null;
  hw_max_khz: string | null;
  governor: string | null;
  epp: string | null;
  core_throttle: string | null;
  package_throttle: string | null;
}

export type ThrottlingData = Replies['performance.throttling'];

export interface CpuBenchmark {
  single_mops: number | null;
  multi_mops: number | null;
  threads: number;
  scaling: number | null;
  checksum: number;
  note: string;
}

export interface MemBenchmark {
  copy_gbps: number | null;
  read_gbps: number | null;
  latency_ns: number | null;
  checksum: number;
  buffer_mb: number;
}

export interface SystemOverview {
  arch: string;
  bios_date: string | null;
  bios_vendor: string | null;
  bios_version: string | null;
  board: string | null;
  board_vendor: string | null;
  boot_time: string;
  codename: string | null;
  cpu_model: string | null;
  cpu_threads: number;
  desktop: string | null;
  firmware: string;
  hostname: string | null;
  kernel: string | null;
  kernel_version: string | null;
  os: string | null;
  product: string | null;
  product_version: string | null;
  session: Record<string, string>;
  session_type: string | null;
  uptime_secs: number | null;
  user: string;
  vendor: string | null;
  version: string | null;
  virtualization: string;
}

/** One PCI device as lspci prints it: lower-case keys, values as printed. */
export interface PciRecord {
  slot?: string;
  class?: string;
  vendor?: string;
  device?: string;
  /** Present only when a kernel driver is bound. */
  driver?: string;
  modules?: string[];
  [key: string]: string | string[] | undefined;
}

/** "drivers.modules": one line of /proc/modules. */
export interface KernelModule {
  name: string;
  protected: boolean;
  size: number | null;
  state: string | null;
  taint: string | null;
  used_by: string[] | null;
  used_by_count: number | null;
  version: string | null;
}

export type KernelModules = Replies['drivers.modules'];

export type ModuleDetails = NonNullable<Replies['drivers.module_info']>;

export type DriverCompat = Replies['drivers.compat'];

/** A journal record in the system's common form. */
export interface JournalEntry {
  boot: unknown;
  comm: unknown;
  ident: unknown;
  level: string | null;
  message: string;
  pid: unknown;
  priority: number | null;
  transport: unknown;
  ts: number | null;
  unit: string | null;
}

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

export interface BootEntry {
  boot_id: string;
  clean_shutdown: boolean;
  errors: number;
  first: number | null;
  index: number | null;
  last: number | null;
}

export type BootList = Replies['logs.boots'];

export interface CrashReport {
  file: string;
  size: number;
  /** Null when the report cannot be read as text. */
  summary: string[] | null;
  time: number;
}

export type CrashTraces = Replies['logs.crashes'];

export type AppLogEntry = Replies['logs.app_logs'][number];

export type AppLogText = NonNullable<Replies['logs.read_app_log']>;

/** One detected problem. */
export interface Issue {
  area: string;
  severity: 'critical' | 'warning' | 'info';
  title: string;
  detail: string | null;
}

export interface IssueList {
  issues: Issue[];
  checked: string;
}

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

export interface DriverRecommendations {
  available: { installed: boolean; package: string; raw: string; recommended: boolean }[];
  devices: string;
  note: string;
}

export interface PciDevices {
  devices: PciRecord[];
  without_driver: number;
}

export interface CpuDetails {
  driver: string | null;
  features: string[];
  flag_count: number;
  freq_mhz: unknown;
  governor: string | null;
  lscpu: Record<string, string>;
  max_khz: string | null;
  microcode: string | null;
  min_khz: string | null;
  per_core: unknown;
  vulnerabilities: { name: string; status: string | null }[];
}

export interface MemoryModules {
  array?: Record<string, string>;
  /** udev's fields per module; "serial_number" is always "(hidden)". */
  modules: Record<string, string>[];
  slots_populated?: number;
  total_bytes: number | null;
}

export type BoardIdentity = Replies['drivers.bios'];

export interface GpuDetails {
  adapters: PciRecord[];
  live: unknown[];
  note: string;
  opengl: string[];
  vulkan: string[];
}

/** One item of the dashboard's attention list. */
export interface AttentionItem {
  module: 'services' | 'updates' | 'security' | 'backup' | 'storage';
  severity: 'warning' | 'info';
  text: string;
}

/** "system.summary": the Windows build sends the same top-level keys with smaller nested objects. */
export interface SystemSummary {
  alerts: { critical: number; unread: number; warning: number };
  apps: { deb: number; flatpak: number; snap: number };
  backup: { jobs: number; last_success: string | null } & Record<string, unknown>;
  processes: number;
  reboot_required: boolean;
  recommendations: AttentionItem[];
  security: {
    apparmor: boolean | null;
    firewall_enabled: boolean | null;
    secure_boot: { state: 'enabled' | 'disabled' | 'unknown' | 'unsupported'; detail?: string };
  };
  /** Null when the service list could not be read (status "partial"). */
  services_failed: string[] | null;
  services_running: number | null;
  services_total: number | null;
  updates: { apt: number; security: number; snap: number; lists_age_hours: number | null; checked?: string };
}

export interface Place {
  name: string | null;
  path: string;
  kind: 'home' | 'xdg' | 'bookmark' | 'volume' | 'trash' | 'root' | string;
  free?: number | null;
}

/** One file-system entry as every files query shows it. */
export interface FolderEntry {
  name: string;
  path: string;
  dir: boolean;
  symlink: boolean;
  link_target: string | null;
  size: number;
  modified: number;
  accessed: number;
  mode: string;
  perm: string;
  owner: string;
  group: number;
  hidden: boolean;
  ext: string | null;
  writable_here: boolean;
}

export interface FolderListing {
  path: string;
  entries: FolderEntry[];
  parent: string | null;
  free: number | null;
  total: number | null;
  protected: boolean;
}

/** The orders a folder's rows can be asked in; folders always come first. */
export type FolderSortKey = 'name' | 'size' | 'modified';

/** One row of a listing asked in windows: only what the folder view shows. */
export interface FolderWindowEntry {
  name: string;
  dir: boolean;
  symlink: boolean;
  link_target?: string | null;
  size: number;
  modified: number;
  perm: string;
  owner: string;
}

/** "files.list" asked with a window: rows offset… of count, in the order asked. */
export interface FolderWindow extends Omit<FolderListing, 'entries'> {
  entries: FolderWindowEntry[];
  offset: number;
  count: number;
  sort: FolderSortKey;
  desc: boolean;
}

/** Without offset, limit or sort the reply is the whole FolderListing; with any of them a FolderWindow. */
export interface FolderListArgs {
  path: string;
  hidden: boolean;
  offset?: number;
  limit?: number;
  sort?: FolderSortKey;
  desc?: boolean;
}

export interface FileProps extends FolderEntry {
  mime: string | null;
  description: string | null;
  group_name: string | null;
  total_size: number;
  inode: number;
  links: number;
  created: number | null;
  changed: number;
  attributes: string | null;
  owned_by_package: string | null;
  protected: boolean;
  permissions: {
    owner: [boolean, boolean, boolean];
    group: [boolean, boolean, boolean];
    other: [boolean, boolean, boolean];
    setuid: boolean;
    setgid: boolean;
    sticky: boolean;
  };
  acl: string | null;
}

export type FilePreview =
  | { kind: 'dir' }
  | { kind: 'image'; data_uri: string }
  | { kind: 'text'; text: string; truncated: boolean; size: number; note: string }
  | { kind: 'binary'; description: string; size: number; hex: string };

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

export interface FileSearch {
  results: FolderEntry[];
  scanned: number;
  truncated: boolean;
}

export interface FileChecksum {
  algo: string;
  hash: string | null;
  path: string;
}

export interface FileComparison {
  identical: boolean;
  sha256_a: string | null;
  sha256_b: string | null;
  size_a: number | null;
  size_b: number | null;
  diff: string | null;
}

export interface FolderComparison {
  only_in_a: string[];
  only_in_b: string[];
  different_size: { path: string; size_a: number; size_b: number; mtime_a: number; mtime_b: number }[];
  same_size_different_mtime: number;
  count_a: number;
  count_b: number;
  size_a: number;
  size_b: number;
}

export interface TrashItem {
  id: string;
  original_path: string | null;
  deleted: string | null;
  size: number;
  dir: boolean;
  exists: boolean;
}

export interface TrashView {
  items: TrashItem[];
  total: number;
  auto_empty: string | null;
  other_volumes: { mount: string; path: string; size: number }[];
}

export interface RecentFile {
  path: string;
  modified: string | null;
  visited: string | null;
  app: string | null;
  exists: boolean;
}

export interface FileActivity {
  operations: Record<string, unknown>[];
  recent_files: RecentFile[] | null;
}

export interface FileTypes {
  path: string;
  categories: { category: string; count: number; size: number }[];
  extensions: { ext: string; count: number; size: number; category: string }[];
  total: number;
  files: number;
}

export interface ArchiveTest {
  ok: boolean;
  output: string;
  entries: number | null;
}

export interface RecoveryOptions {
  options: { method: string; available: boolean; detail: string }[];
  note: string;
}

export type ChangeView = Replies['changes.permissions'];

export type ChangeCheck = Replies['changes.permissions_check'];

/** One file of the space analyses. */
export interface FileRow {
  path: string;
  name: string;
  size: number;
  modified: number;
  accessed: number;
  ext: string | null;
}

export type LargestFiles = NonNullable<Replies['storage.largest']>;

export type OldFiles = NonNullable<Replies['storage.old']>;

export type EmptyItems = NonNullable<Replies['storage.empty']>;

/** A node of the size breakdown; "children" only on listed folders. */
export interface SizeNode {
  name: string;
  path: string;
  size: number;
  files?: number;
  dir?: boolean;
  denied?: number;
  children?: SizeNode[];
}

export type SizeBreakdown = NonNullable<Replies['storage.analyze']>;

export interface DownloadRow extends FileRow {
  age_days: number | null;
  kind: 'incomplete download' | 'installer/image' | 'archive' | 'file';
  old: boolean;
}

export interface Downloads {
  dir: string;
  files: DownloadRow[];
  total: number;
  old_total: number;
  days: number;
}

export type Duplicates = NonNullable<Replies['storage.duplicates']>;

export type SizeSnapshot = Replies['storage.snapshot'];

/** "partial" with {snapshots} until two snapshots of the folder exist. */
export type SnapshotComparison = Replies['storage.compare'];

export interface UsbInterface {
  class: string | null;
  driver: string | null;
}

export interface UsbDevice {
  authorized: string | null;
  bus_path: string;
  class: string;
  interfaces: UsbInterface[];
  kind: string;
  manufacturer: string | null;
  max_power: string | null;
  product: string | null;
  product_id: string | null;
  removable: string | null;
  speed_mbps: string | null;
  vendor_id: string;
  version: string | null;
}

export type DeviceEvent = Replies['peripherals.history'][number];

export interface InputDevice {
  bus: string | null;
  handlers: string;
  kind: 'Keyboard' | 'Touchpad' | 'Mouse / pointer' | 'Joystick' | 'Other input';
  name: string | null;
  phys: string | null;
}

export interface ThermalZone {
  celsius: number | null;
  type: string | null;
  zone: string;
}

export interface SensorsData {
  fans: { chip: string; label: string; rpm: number }[];
  lm_sensors: unknown;
  lm_sensors_installed: boolean;
  temperatures: { chip: string; label: string; celsius: number; crit: number | null; max: number | null }[];
  thermal_zones: ThermalZone[];
}

export interface AudioHardware {
  alsa_cards: { card: string }[];
  controllers: PciRecord[];
}

export interface NetAdapter {
  driver: string | null;
  driver_version: string | null;
  mac: string | null;
  mtu: string | null;
  name: string;
  physical: boolean;
  speed_mbps: number | null;
  state: string | null;
  wireless: boolean;
}

export interface NetworkHardware {
  bluetooth: { driver: string | null; name: string }[];
  interfaces: NetAdapter[];
}

export interface HardwareCheck {
  check: string;
  detail: string;
  status: 'pass' | 'warn' | 'fail' | 'unsupported';
}

/** One system battery of "power.battery"; every member null when unknown. */
export interface BatteryRecord {
  name: string;
  manufacturer: string | null;
  model: string | null;
  technology: string | null;
  percent: number | null;
  status: string | null;
  capacity_level: string | null;
  energy_now_wh: number | null;
  energy_full_wh: number | null;
  energy_design_wh: number | null;
  health_pct: number | null;
  power_w: number | null;
  voltage_v: number | null;
  cycle_count: number | null;
  temperature_c: number | null;
  time_remaining_h: number | null;
  charge_start_threshold: number | null;
  charge_stop_threshold: number | null;
}

/** "unsupported" without a battery: then only the two lists. */
export type BatteryData = Replies['power.battery'];

export type BatteryHistory = Replies['power.history'];

export type PowerProfiles = NonNullable<Replies['power.profiles']>;

export type PowerSettings = Replies['power.settings'];

export type PowerConsumers = Replies['power.consumers'];

export type ScheduledShutdown = Replies['power.schedule'];

export interface DisplayMode {
  id: unknown;
  width: unknown;
  height: unknown;
  refresh: unknown;
  preferred_scale: unknown;
  scales: unknown;
  current: boolean;
  preferred: boolean;
}

/** Mutter's view of one monitor; members as Mutter reports them. */
export interface DisplayMonitor {
  connector: unknown;
  vendor: unknown;
  product: unknown;
  display_name: unknown;
  builtin: unknown;
  modes: DisplayMode[];
  current_mode: DisplayMode | null;
}

export interface LogicalMonitor {
  x: unknown;
  y: unknown;
  scale: unknown;
  transform: unknown;
  primary: unknown;
  monitors: unknown[] | null;
}

/** The kernel's view of one connector. */
export interface DrmConnector {
  connector: string;
  status: string | null;
  enabled: string | null;
  modes: string[] | null;
  edid_manufacturer: string | null;
  physical_size_cm: string | null;
  dpms: string | null;
}

export interface NightLight {
  enabled: string | null;
  temperature: string | null;
  automatic: string | null;
  from: string | null;
  to: string | null;
}

export interface Displays {
  monitors: DisplayMonitor[];
  logical: LogicalMonitor[];
  drm: DrmConnector[];
  night_light: NightLight | null;
  session: string;
  layout_mode: unknown;
  text_scaling: string | null;
}

/** A CUPS queue of "peripherals.printers"; detail keys come from lpstat's own labels. */
export interface PrinterQueue {
  name: string;
  status: string;
  enabled: boolean;
  description?: string;
  location?: string;
  alerts?: string;
  [detail: string]: string | boolean | undefined;
}

export type Printers = NonNullable<Replies['peripherals.printers']>;

export interface BluetoothDevice {
  address: string | null;
  name: string | null;
  icon: string | null;
  paired: boolean | null;
  bonded: boolean | null;
  trusted: boolean | null;
  connected: boolean | null;
  blocked: boolean | null;
  rssi: number | null;
  battery: number | null;
}

export type Bluetooth = NonNullable<Replies['peripherals.bluetooth']>;

export interface Camera {
  device: string;
  name: string | null;
  capture: boolean | null;
  driver: string | null;
  card: string | null;
  bus: string | null;
  openable: boolean;
  in_use_by: string | null;
}

/** "peripherals.cameras": an empty list when no video node exists. */
export type Cameras = Replies['peripherals.cameras'];

export interface AudioDevice {
  api: unknown;
  bus: unknown;
  default: boolean;
  description: string | null;
  form_factor: unknown;
  id: number;
  kind: 'output' | 'input';
  muted: boolean;
  name: string;
  state: unknown;
  volume: number | null;
}

export type AudioDevices = NonNullable<Replies['peripherals.audio']>;

export interface SpeakerTest {
  played: string[];
  note: string;
}

export interface MicTest {
  peak: number;
  rms_dbfs: number;
  verdict: string;
  seconds: number;
  recording_kept: boolean;
}

/** One top-level lsblk device with four members added; lsblk's own members pass through. */
export interface BlockDisk {
  name?: string | null;
  path?: string | null;
  type?: string | null;
  size?: number | null;
  model?: string | null;
  tran?: string | null;
  mountpoints?: (string | null)[];
  children?: Record<string, unknown>[];
  class: string;
  external: boolean;
  temperature_c: number | null;
  scheduler: string | null;
  [key: string]: unknown;
}

/** null data when lsblk could not be run ("unsupported"). */
export type BlockDevices = NonNullable<Replies['storage.devices']>;

/** Every section is that query's data, null when its reply carried none (a missing tool). */
export interface HardwareInventory {
  audio: AudioHardware | null;
  battery: BatteryData | null;
  board: BoardIdentity | null;
  cpu: CpuDetails | null;
  displays: Displays | null;
  generated: string;
  gpu: GpuDetails | null;
  input: InputDevice[] | null;
  memory: MemoryModules | null;
  network: NetworkHardware | null;
  pci: PciDevices | null;
  sensors: SensorsData | null;
  storage: BlockDevices | null;
  system: SystemOverview | null;
  usb: UsbDevice[] | null;
}

/** One entry of a configuration folder; content "" when it is not a readable text file. */
export interface FolderFile {
  file: string;
  content: string;
}

/** "settings.system": values as the tools print them; strings from gsettings keep their quotes. */
export type HostSettings = Replies['settings.system'];

export interface LocaleList {
  generated: string[];
  keymaps_count: number;
}

export type SecureBootState = Replies['security.secureboot'];

export interface BootSettings {
  bootctl: string | null;
  default_target: string | null;
  efibootmgr: string | null;
  firmware: 'UEFI' | 'BIOS';
  grub_cfg_readable: boolean;
  grub_d: FolderFile[];
  grub_default: { key: string; value: string }[];
  kernels: unknown;
  menu_entries: string[];
  note: string;
  secure_boot: SecureBootState;
}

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
export interface SettingsPanel {
  id: string;
  name: string | null;
  comment: string | null;
  icon: string | null;
  keywords: string | null;
}

/** One installed Debian package; "size" in bytes, "installed" in seconds since 1970. */
export type AptPackage = NonNullable<Replies['software.apt']>[number];

/** One installed snap: snapd's values as sent ("verified" is the publisher's validation text). */
export type SnapRow = NonNullable<Replies['software.snap']>[number];

export interface SnapConnection {
  plug: string;
  interface: unknown;
  connected: boolean;
  slot: unknown;
}

export type FlatpakRow = NonNullable<Replies['software.flatpak']>[number];

export interface FlatpakRemote {
  name: string | null;
  title: string | null;
  url: string | null;
  options: string | null;
}

export interface FlatpakPermissions {
  permissions: string;
  user_overrides: string;
}

export interface AppImageFile {
  path: string;
  name: string;
  size: number;
  modified: number;
  executable: boolean;
  integrated: boolean;
}

export interface AppImages {
  found: AppImageFile[];
  registered: unknown[];
  fuse2_installed: boolean;
  note: string;
}

/** One application launcher (desktop entry of type Application). */
export interface Launcher {
  id: string;
  name: string | null;
  comment: string | null;
  categories: string[] | null;
  icon: string | null;
  terminal: boolean | null;
  hidden: boolean;
  path: string;
  source: 'system' | 'user' | 'snap' | 'flatpak';
  exec: string | null;
}

/** A visible launcher with the package that provides it. */
export interface AppRow extends Launcher {
  package: string | null;
  version: string | null;
  size: number | null;
  publisher: string | null;
  category: string;
}

export interface UnusedApp {
  id: string | null;
  name: string | null;
  package: string | null;
  size: number | null;
  source: string | null;
  binary: string;
  last_access_days: number;
}

export interface CleanupCategoryRow {
  id: string;
  name: string;
  description: string;
  risk: 'none' | 'low' | 'medium';
  system: boolean;
  bytes: number;
  items: number;
}

export interface CleanupScan {
  categories: CleanupCategoryRow[];
  total: number;
  large_logs: { path: string; size: number }[];
  orphaned_packages: string[];
  removable_kernels: unknown;
  package_db_healthy: boolean | null;
  duplicates: string;
  exclusions: string[];
  journal_usage: string | null;
}

export interface CleanupItems {
  category: string;
  count: number;
  items: { path: string; size: number }[];
  truncated: boolean;
}

export interface CleanupHistoryRow {
  ts: string | null;
  categories?: string[];
  freed?: number;
  per_category?: { category: string; freed: number }[];
  errors?: number;
  title?: string | null;
  result?: unknown;
  verification?: unknown;
}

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
export interface SocketRow {
  proto: 'tcp' | 'tcp6' | 'udp' | 'udp6';
  local_addr: string;
  local_port: number;
  remote_addr: string;
  remote_port: number;
  state: string;
  uid: number | null;
  pid: number | null;
  process: string | null;
}

export interface ServiceRow {
  unit: string;
  load: string;
  active: string;
  sub: string;
  description: string;
  enabled: string;
  preset: string;
  /** Absent on rows of unit files that are not loaded. */
  memory?: number | null;
  cpu_usec?: number | null;
  protection: 'critical' | 'high' | null;
  user: boolean;
}

export interface UnitDetails {
  properties: Record<string, string>;
  status: string;
  protection: 'critical' | 'high' | null;
  security_score: string | null;
}

export interface UnitDependency {
  unit: string;
  depth: number;
}

export interface FailedUnit {
  unit: string;
  description: string | null;
  user: boolean;
  result: string;
  recent_errors: JournalEntry[] | null;
}

export type TimerRow = Record<string, unknown> & { user: boolean };

export interface HeavyServiceRow extends ServiceRow {
  avg_cpu_pct_since_boot: number | null;
}

export interface AutostartRow {
  file: string;
  id: string;
  name: string | null;
  comment: string | null;
  exec: string | null;
  scope: 'user' | 'system';
  enabled: boolean;
  applies_to_session: boolean;
  delay: string | null;
  phase: string | null;
}

export interface CronJobs {
  user: { line_no: number; entry: string; enabled: boolean; is_job: boolean }[];
  system: { file: string; entry: string }[];
  periodic: { period: 'hourly' | 'daily' | 'weekly' | 'monthly'; scripts: string[] }[];
  note: string;
}

export type BootTiming = Replies['services.boot'];

export type ServiceRecommendations = Replies['services.recommendations'];

export interface ListeningSocket extends SocketRow {
  exposed: boolean;
  service_guess: string | null;
}

export interface SudoAudit {
  /** null: no such group. */
  sudo_group: string[] | null;
  admin_group: string[] | null;
  sudoers_d_present: boolean;
  timestamp_timeout: string;
  can_current_user_sudo: boolean;
}
export interface SecurityFinding {
  severity: 'critical' | 'high' | 'medium' | 'low' | 'info';
  user: unknown;
  text: string;
}
export interface UserAudit {
  users: UserAccount[];
  findings: SecurityFinding[];
  guest_account: boolean;
  note: string;
}
export interface PersistenceIndicator {
  severity: 'suspicious' | 'info';
  where: string;
  detail: string | null;
  why: string;
}
export interface PersistenceReport {
  indicators: PersistenceIndicator[];
  suspicious: number;
  disclaimer: string;
}
export interface UsbSecurity {
  buses: { bus: string; authorized_default: string | null }[];
  usbguard_installed: boolean;
  usb_storage_blocked: boolean;
  storage_devices: Record<string, unknown>[];
  recent_input_device_connections: Record<string, unknown>[];
  note: string;
}
export interface PermissionCheck {
  path: string;
  mode: string;
  status: 'ok' | 'warn' | 'fail';
  detail: string;
}
export interface PermissionAudit {
  checks: PermissionCheck[];
  world_writable: string[];
}
export interface SshRecommendation {
  severity: 'critical' | 'high' | 'medium' | 'low' | 'info';
  setting: string;
  value: string;
  text: string;
}
export type SshAudit =
  | {
      installed: true;
      active: boolean;
      enabled: boolean;
      settings: { key: string; value: string; file: string }[];
      recommendations: SshRecommendation[];
      fail2ban_active: boolean;
      note: string;
    }
  | { installed: false; client_installed: boolean };
export interface CertificateRow {
  path: string;
  subject: string | null;
  issuer: string | null;
  not_after: string;
  days_left: number | null;
  status: 'expired' | 'expiring' | 'valid' | 'unknown';
  custom: boolean;
}
export interface CertificateAudit {
  certificates: CertificateRow[];
  expired: number;
  expiring: number;
  note: string;
}
export interface ScoreCheck {
  id: string;
  check: string;
  weight: number;
  result: 'pass' | 'fail' | 'unknown';
  detail: string;
  fix: string;
}
export interface SecurityScore {
  score: number;
  checks: ScoreCheck[];
  method: string;
}

export type FirewallState = NonNullable<Replies['security.firewall']>;
export type AppArmorState = Replies['security.apparmor'];
export interface SecurityEvents {
  auth: JournalEntry[];
  sudo: JournalEntry[];
  pkexec: JournalEntry[];
  firewall_blocks: JournalEntry[];
  audit: JournalEntry[];
  auditd_installed: boolean;
}
export type SecurityLogins = Replies['security.logins'];
export type SecurityOverview = Replies['security.overview'];
export interface PrivacySettingRow {
  setting: string;
  key: string;
  value: boolean | number | string | null;
}
export interface SnapConnectionRow {
  app: string;
  interface: unknown;
  plug: unknown;
}
export interface PrivacyState {
  gnome: PrivacySettingRow[];
  apport_enabled: boolean | null;
  popularity_contest_installed: boolean;
  ubuntu_report_installed: boolean;
  whoopsie_active: boolean;
  sensitive_snap_permissions: SnapConnectionRow[];
  camera_in_use: string[];
  location_service_active: boolean;
}
export interface BrowserProfile {
  browser: string;
  profile: string;
  settings: { setting: string; value: unknown }[];
}
export interface SshKeyRow {
  name: string;
  bits: string | null;
  fingerprint: string | null;
  comment: string | null;
  type: string | null;
  private_key_present: boolean;
  private_key_mode: string | null;
  passphrase_protected: boolean | null;
  weak: boolean;
}
export interface SshKeys {
  keys: SshKeyRow[];
  authorized_keys?: number;
  known_hosts?: number;
  ssh_dir_mode?: string;
  ssh_dir_ok?: boolean;
  agent_running?: boolean;
  note?: string;
}

export interface ProcessNetUse {
  pid: number;
  name: string;
  established: number;
  listening: number;
  peers: string[];
}

/** One running process as the process table describes it. */
export interface ProcessRow {
  pid: number;
  ppid: number | null;
  name: string;
  user: string;
  uid: number;
  cpu: number | null;
  cpu_raw: number | null;
  mem: number;
  mem_pct: number | null;
  virt: number;
  read_bps: number | null;
  write_bps: number | null;
  read_total: number;
  write_total: number;
  state: string;
  zombie: boolean;
  nice: number | null;
  threads: number | null;
  start: number;
  run_time: number;
  cmd: string;
  exe: string | null;
  unit: string | null;
  kernel_thread: boolean;
}

export type ProcessList = Replies['processes.list'];

export interface ProcessNode {
  pid: number;
  name: string;
  user?: string;
  cpu?: number | null;
  mem?: number;
  state?: string;
  cmd?: string;
  children: ProcessNode[];
}

export interface TopProcesses {
  cpu: ProcessRow[];
  memory: ProcessRow[];
  disk: ProcessRow[];
  network: ProcessNetUse[];
}

/** Where a program comes from; version only for Debian packages. */
export interface ExeOrigin {
  source: string;
  package: string | null;
  publisher: string | null;
  version?: string;
}

export interface ProcessDetails {
  pid: number;
  summary: ProcessRow | null;
  origin: ExeOrigin | null;
  exe: string | null;
  status: Record<string, string>;
  open_files: number | null;
  cwd: string | null;
  environment_variables: string | null;
  limits: string | null;
  connections: SocketRow[];
}

export interface LeakIndicator {
  pid: number;
  name: string;
  start_rss: number;
  current_rss: number;
  minutes_observed: number;
  monotonic_ratio: number;
  assessment: string;
}

export type LeakReport = Replies['processes.leaks'];

/** One interface of `ip -j addr` with its counters, NetworkManager row, rates and sysfs facts. */
export interface NetworkInterface {
  name: string;
  state: unknown;
  mac: unknown;
  mtu: unknown;
  flags: unknown;
  ipv4: string[] | null;
  ipv6: string[] | null;
  type: string | null;
  nm_state: string | null;
  connection: string | null;
  rx_bytes: unknown;
  tx_bytes: unknown;
  rx_errors: unknown;
  tx_errors: unknown;
  rx_dropped: unknown;
  rx_bps: unknown;
  tx_bps: unknown;
  speed_mbps: number | null;
  wireless: boolean;
}

export type NetworkInterfaces = Replies['network.interfaces'];

export interface WifiNetwork {
  in_use: boolean;
  ssid: string;
  bssid: string;
  mode: string;
  channel: number | null;
  freq: string;
  band: '2.4 GHz' | '5 GHz' | '6 GHz';
  rate: string;
  signal: number | null;
  security: string;
  device: string;
}

export interface WifiState {
  radio: string;
  networks: WifiNetwork[];
  current: WifiNetwork | null;
  link_details: string | null;
}

export interface SavedConnection {
  name: string;
  uuid: string;
  type: string;
  device: string | null;
  autoconnect: boolean;
  last_used: string;
  active: boolean;
  kind: 'Ethernet' | 'Wi-Fi' | 'VPN' | 'Mobile broadband' | 'Bridge' | 'Loopback' | 'Other';
}

export type DnsConfiguration = Replies['network.dns'];

export interface VpnState {
  connections: SavedConnection[];
  tunnel_interfaces: string[];
  installed_plugins: string[];
  tailscale: boolean;
  wireguard_tools: boolean;
}

/** GNOME's settings as plain values, credentials masked; null where unset or without gsettings. */
export interface ProxySettings {
  gnome_mode: string | null;
  autoconfig_url: string | null;
  http: [string | null, number | null];
  https: [string | null, number | null];
  socks: [string | null, number | null];
  ignore_hosts: string[] | null;
  environment: { var: string; value: string }[];
  apt: string[];
}

export interface NetworkUsage {
  daily: { day: string; rx: number | null; tx: number | null }[];
  since_boot: unknown;
  note: string;
}

export type PingReport = NonNullable<Replies['network.ping']>;

export type TraceReport = NonNullable<Replies['network.trace']>;

export interface LookupReport {
  host: string;
  type: 'A' | 'AAAA' | 'MX' | 'TXT' | 'NS' | 'CNAME' | 'PTR' | 'SOA' | 'SRV';
  ok: boolean;
  answers: string[];
  error: string;
  ms: number;
  resolver: 'systemd-resolved';
}

export type ConnectivityReport = NonNullable<Replies['network.connectivity']>;

export type TroubleshootReport = NonNullable<Replies['network.troubleshoot']>;

/** Also the data of a failed test ("unsupported"). */
export interface SpeedTestRecord {
  download_mbps: number | null;
  upload_mbps: number | null;
  latency_ms: number | null;
  server: string;
  ts: string;
  note: string;
}

export type NetworkRoutes = Replies['network.routes'];

export type PodmanList = NonNullable<Replies['containers.podman']>;

export type VirtualMachines = Replies['virt.vms'];

export type VmDetails = NonNullable<Replies['virt.vm_details']>;

export type VirtualBoxMachine = NonNullable<Replies['virt.virtualbox']>[number];

export type VirtCapabilities = Replies['virt.capabilities'];

/** A stored backup job (backup-jobs.json). */
export interface BackupJob {
  id: string;
  name: string;
  kind: 'files' | 'home' | 'config' | 'app_list';
  engine: 'rsync' | 'tar' | 'restic' | 'borg';
  sources: string[];
  excludes: string[];
  destination: string;
  mode: 'incremental' | 'differential' | 'full';
  compression: boolean;
  gpg_recipient: string | null;
  schedule: string | null;
  retention: { keep_last: number; keep_daily: number; keep_weekly: number; keep_monthly: number };
  enabled: boolean;
  created: string;
}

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
export interface ReportExport {
  path: string;
  html_path: string;
  pdf: string | null;
  note: string;
}

/** "reports.saved": one report saved by an automation. */
export interface SavedReport {
  file: string;
  name: string;
  size: number;
}

/** "backup.jobs": a job with its last runs and its destination's state. */
export interface BackupJobRow extends BackupJob {
  last_run: string | null;
  last_result: string | null;
  last_success: string | null;
  dest_free: number | null;
  dest_available: boolean;
  category: string;
}

/** One line of the backup history. */
export type BackupHistoryEntry = Replies['backup.history'][number];

export type BackupStatus = Replies['backup.status'];

export type BackupChecklist = Replies['backup.checklist'];

/** A recovery point; its keys depend on the job's engine. */
export type BackupSnapshot = Replies['backup.snapshots'][number];

/** "backup.tools": backup programs, GPG identities and the kinds of backup. */
export interface BackupTools {
  rsync: boolean;
  tar: boolean;
  zstd: boolean;
  gpg: boolean;
  restic: boolean;
  borg: boolean;
  timeshift: boolean;
  secret_tool: boolean;
  gpg_keys: string[];
  btrfs_root: boolean;
  kinds: Record<'file' | 'home' | 'config' | 'app_list' | 'system_config' | 'snapshot' | 'image', string>;
}

/** A proposed backup destination: a mounted file system or a gvfs mount. */
export interface DestinationRow {
  path: string;
  kind: 'local' | 'external' | 'network';
  fstype: string;
  free?: number | null;
  total?: number | null;
  same_disk_as_home?: boolean;
}

export interface BackupDestinations {
  destinations: DestinationRow[];
  remote_formats: string[];
  cloud: { rclone_installed: boolean; remotes: string[]; note: string };
  advice: string;
}

export type BackupStorage = Replies['backup.storage'];

/** "api.keys": one API key, without its secret or digest. */
export interface ApiKeyInfo {
  id: string;
  name: string;
  /** The secret's first 8 characters and "…". */
  prefix: string;
  scopes: string[];
  created: string;
  last_used: string | null;
}

/** "api.create_key": the secret, shown this once. */
export interface ApiKeyCreated {
  id: string;
  key: string;
  note: string;
}

/** "api.usage": one line of the usage log, newest first. */
export interface ApiUsageLine {
  key: string | null;
  key_id?: string;
  query?: string;
  path?: string;
  status: number;
  ms?: number;
  ts: string;
}

/** "api.status": the local API's switch, listener and counts. */
export interface ApiStatus {
  enabled: boolean;
  port: number;
  listening: boolean;
  error: string | null;
  base_url: string;
  scopes: { id: string; description: string }[];
  keys: number;
  queries: number;
  security: string;
}

/** A stored automation rule (automations.json). */
export interface Automation {
  id: string;
  name: string;
  enabled: boolean;
  trigger: { type: 'schedule' | 'condition' | 'event'; [key: string]: unknown };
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
export interface AutomationView extends Automation {
  trigger_text: string;
  action_text: string;
  permissions: string;
  next_run: string | null;
}

/** One line of the automation run log. */
export interface AutomationRun {
  ts: string;
  id: string;
  name: string;
  action: unknown;
  result: string;
  detail: string;
  duration_ms: number;
  attempt: number;
}

export interface AutomationTemplate {
  name: string;
  trigger: Automation['trigger'];
  action: Automation['action'];
  require_approval?: boolean;
}

/** plugin.json of an installed plugin, all eight fields. */
export interface PluginManifest {
  id: string;
  name: string;
  version: string;
  description: string;
  author: string;
  provider: string;
  args: string[];
  module: string | null;
}

/** One entry of the plugin store: a checked manifest or the reason it failed. */
export type PluginEntry =
  | { manifest: PluginManifest; dir: string; valid: true }
  | { dir: string; valid: false; error: string };

export const QUERIES = {
  'app.capabilities': query<{ capabilities: Capability[]; os: OsSupport }>({}),
  'app.prefs': query<Replies['app.prefs']>({}),
  'app.save_prefs': wholeArgs<Prefs, { prefs: Partial<Prefs> }>(),
  'app.reset_prefs': query<Replies['app.reset_prefs']>({}),
  'app.diagnostics': query<Diagnostics>({}),
  'app.history': query<Replies['app.history'], { limit?: number }>({ limit: true }),
  'app.audit': query<Replies['app.audit'], { limit?: number }>({ limit: true }),
  'app.maintenance': query<MaintenanceResult>({}),
  'app.version': query<Replies['app.version']>({}),
  'app.first_run': query<FirstRunInfo>({}),
  'app.export_config': query<Replies['app.export_config'], { dest: string; include_secrets?: boolean }>({
    dest: true,
    include_secrets: true,
  }),
  'app.import_config': query<Replies['app.import_config'], { path: string }>({ path: true }),
  'app.bug_report': query<{ path: string; bytes: number }, { dest: string; description?: string }>({
    dest: true,
    description: true,
  }),
  'app.plugins': query<Replies['app.plugins']>({}),
  'app.plugin_install': query<Replies['app.plugin_install'], { path: string }>({ path: true }),
  'app.plugin_remove': query<Replies['app.plugin_remove'], { id: string }>({ id: true }),
  'app.plugin_run': query<Replies['app.plugin_run'], { id: string }>({ id: true }),
  'storage.usage': query<DiskUsageRow[]>({}),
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
  'storage.downloads': query<Downloads | null, { days?: number }>({ days: true }),
  'storage.caches': query<Replies['storage.caches']>({}),
  'storage.duplicates': query<Replies['storage.duplicates'], { path: string; min_kb?: number }>({ path: true, min_kb: true }),
  'storage.snapshot': query<Replies['storage.snapshot'], { path: string }>({ path: true }),
  'storage.compare': query<Replies['storage.compare'], { path: string }>({ path: true }),
  'storage.devices': query<Replies['storage.devices']>({}),
  'storage.fstab': query<Replies['storage.fstab']>({}),
  'storage.history': query<UsageHistory>({}),
  'storage.smart': query<SmartSummary | null, { device: string }>({ device: true }),
  'storage.errors': query<Replies['storage.errors']>({}),
  'storage.encryption': query<Encryption>({}),
  'users.list': query<Replies['users.list']>({}),
  'users.groups': query<Replies['users.groups']>({}),
  'users.sessions': query<Replies['users.sessions']>({}),
  'users.logins': query<Replies['users.logins']>({}),
  'users.details': query<Replies['users.details'], { name: string }>({ name: true }),
  'users.resources': query<UserResources[]>({}),
  'users.disk': query<Replies['users.disk']>({}),
  'users.ownership': query<FileOwnership | null, { path: string }>({ path: true }),
  'users.recommendations': query<Recommendation[]>({}),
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
  'settings.config_snapshot': query<{ files: number; id: string }>({}),
  'settings.config_snapshots': query<string[]>({}),
  'settings.config_compare': query<ConfigComparison, { a: string; b: string }>({ a: true, b: true }),
  'updates.summary': query<Replies['updates.summary']>({}),
  'updates.apt': query<Replies['updates.apt']>({}),
  'updates.snap': query<SnapRefreshRow[]>({}),
  'updates.flatpak': query<FlatpakUpdateRow[] | null>({}),
  'updates.kernels': query<Kernels>({}),
  'updates.reboot': query<RebootState>({}),
  'updates.release': query<Replies['updates.release']>({}),
  'updates.policy': query<Replies['updates.policy']>({}),
  'updates.repo_health': query<Replies['updates.repo_health']>({}),
  'updates.holds': query<Replies['updates.holds']>({}),
  'updates.broken': query<Replies['updates.broken']>({}),
  'updates.history': query<Replies['updates.history'], { limit?: number }>({ limit: true }),
  'updates.changelog': query<Replies['updates.changelog'], { package: string }>({ package: true }),
  'updates.firmware': query<Replies['updates.firmware']>({}),
  'updates.drivers': query<DriverRecommendations | null>({}),
  'drivers.modules': query<Replies['drivers.modules']>({}),
  'drivers.module_info': query<Replies['drivers.module_info'], { name: string }>({ name: true }),
  'drivers.compat': query<Replies['drivers.compat']>({}),
  'drivers.errors': query<Replies['drivers.errors']>({}),
  'drivers.backup': query<Replies['drivers.backup']>({}),
  'drivers.backup_save': query<Replies['drivers.backup_save']>({}),
  'drivers.list': query<Replies['drivers.list']>({}),
  'drivers.firmware': query<Replies['drivers.firmware']>({}),
  'drivers.firmware_history': query<Replies['drivers.firmware_history']>({}),
  'drivers.recommendations': query<DriverRecommendations | null>({}),
  'performance.bottlenecks': query<Replies['performance.bottlenecks']>({}),
  'performance.throttling': query<Replies['performance.throttling']>({}),
  'performance.compare': query<Replies['performance.compare'], { from: string; to: string }>({ from: true, to: true }),
  'performance.mark': query<Replies['performance.mark'], { label: string }>({ label: true }),
  'performance.marks': query<Replies['performance.marks']>({}),
  'performance.benchmark_cpu': query<CpuBenchmark>({}),
  'performance.benchmark_mem': query<MemBenchmark>({}),
  'system.overview': query<SystemOverview>({}),
  'system.summary': query<SystemSummary>({}),
  'hardware.pci': query<PciDevices | null>({}),
  'hardware.cpu': query<CpuDetails>({}),
  'hardware.memory': query<MemoryModules>({}),
  'hardware.board': query<BoardIdentity>({}),
  'drivers.bios': query<Replies['drivers.bios']>({}),
  'hardware.gpu': query<GpuDetails>({}),
  'files.list': keyedWhole<FolderListing, FolderListArgs>({ path: true, hidden: true }),
  'files.props': query<FileProps, { path: string }>({ path: true }),
  'files.checksum': query<FileChecksum, { path: string; algo?: string }>({ path: true, algo: true }),
  'files.compare': query<FileComparison, { a: string; b: string }>({ a: true, b: true }),
  'files.preview': query<FilePreview, { path: string }>({ path: true }),
  'files.archive_list': query<Replies['files.archive_list'], { path: string }>({ path: true }),
  'files.archive_test': query<ArchiveTest, { path: string }>({ path: true }),
  'files.search': wholeArgs<FileSearch, FileSearchArgs>(),
  'files.types': query<FileTypes, { path: string }>({ path: true }),
  'files.compare_dirs': query<FolderComparison, { a: string; b: string }>({ a: true, b: true }),
  'files.trash': query<TrashView>({}),
  'files.places': query<Place[]>({}),
  'files.recent': query<RecentFile[]>({}),
  'files.activity': query<FileActivity>({}),
  'files.recovery': query<RecoveryOptions>({}),
  'backup.jobs': query<BackupJobRow[]>({}),
  'backup.save_job': wholeArgs<BackupJob, { job: Partial<BackupJob> }>(),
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
  'backup.tools': query<BackupTools>({}),
  'backup.destinations': query<BackupDestinations>({}),
  'backup.storage': query<Replies['backup.storage']>({}),
  /** Always "partial": writing the stick is left to the desktop's tools. */
  'backup.recovery_media': query<{ tools: string[]; steps: string[] }>({}),
  'automation.list': query<AutomationView[]>({}),
  'automation.save': wholeArgs<Replies['automation.save'], { automation: Partial<Automation> }>(),
  'automation.delete': query<{ deleted: string }, { id: string }>({ id: true }),
  'automation.toggle': query<AutomationView, { id: string; enabled?: boolean }>({ id: true, enabled: true }),
  'automation.run_now': query<{ task_id: string }, { id: string }>({ id: true }),
  'automation.approve': query<{ task_id: string } | { rejected: string }, { id: string; approve?: boolean }>({
    id: true,
    approve: true,
  }),
  'automation.pending': query<AutomationView[]>({}),
  'automation.history': query<Replies['automation.history']>({}),
  'automation.events': query<Replies['automation.events']>({}),
  'automation.upcoming': query<Replies['automation.upcoming']>(
    {},
  ),
  'automation.templates': query<AutomationTemplate[]>({}),
  'reports.list': query<Replies['reports.list']>({}),
  'reports.generate': keyedWhole<Replies['reports.generate'], ReportArgs>({ kind: true }),
  'reports.export': keyedWhole<ReportExport, ReportArgs & { format: 'json' | 'csv' | 'html' | 'pdf'; dest: string }>({
    kind: true,
    format: true,
    dest: true,
  }),
  'reports.saved': query<SavedReport[]>({}),
  'reports.history': query<HistoryEntry[], { limit?: number; module?: string | null }>({ limit: true, module: true }),
  'hardware.usb': query<UsbDevice[]>({}),
  'hardware.events': query<DeviceEvent[]>({}),
  'peripherals.history': query<Replies['peripherals.history']>({}),
  'hardware.input': query<InputDevice[]>({}),
  'hardware.sensors': query<SensorsData>({}),
  'hardware.audio': query<AudioHardware>({}),
  'hardware.network': query<NetworkHardware>({}),
  'hardware.diagnostics': query<{ checks: HardwareCheck[]; ran_at: string }>({}),
  'hardware.inventory': query<HardwareInventory>({}),
  'power.battery': query<Replies['power.battery']>({}),
  'power.history': query<Replies['power.history']>({}),
  'power.profiles': query<Replies['power.profiles']>({}),
  'power.settings': query<Replies['power.settings']>({}),
  'power.consumers': query<Replies['power.consumers']>({}),
  'power.recommendations': query<Replies['power.recommendations']>({}),
  'power.schedule': query<Replies['power.schedule']>({}),
  'peripherals.displays': query<Displays>({}),
  'peripherals.nightlight': query<NightLight | null>({}),
  'peripherals.printers': query<Replies['peripherals.printers']>({}),
  'peripherals.bluetooth': query<Replies['peripherals.bluetooth']>({}),
  'peripherals.cameras': query<Replies['peripherals.cameras']>({}),
  'peripherals.audio': query<Replies['peripherals.audio']>({}),
  'peripherals.speaker_test': counted<SpeakerTest | null, { channel?: string }>({ channel: true }),
  'peripherals.mic_test': counted<MicTest | null, Record<never, never>>({}),
  'settings.system': query<Replies['settings.system']>({}),
  'settings.timezones': query<string[]>({}),
  'settings.locales': query<LocaleList>({}),
  'settings.boot': query<BootSettings>({}),
  'settings.kernel_params': query<Replies['settings.kernel_params']>({}),
  'settings.systemd': query<Replies['settings.systemd']>({}),
  'settings.environment': query<Replies['settings.environment']>({}),
  'settings.desktop': query<Replies['settings.desktop']>({}),
  'settings.panels': query<SettingsPanel[] | null>({}),
  'software.apt': query<Replies['software.apt']>({}),
  'software.snap': query<Replies['software.snap']>({}),
  'software.snap_connections': query<SnapConnection[] | null, { name: string }>({ name: true }),
  'software.flatpak': query<Replies['software.flatpak']>({}),
  'software.flatpak_remotes': query<FlatpakRemote[] | null>({}),
  'software.flatpak_permissions': query<FlatpakPermissions | null, { app: string }>({ app: true }),
  'software.appimage': query<AppImages>({}),
  'software.repos': query<Replies['software.repos']>({}),
  'software.history': query<Replies['software.history']>({}),
  'software.orphans': query<Replies['software.orphans']>({}),
  'software.failed': query<Replies['software.failed']>({}),
  'software.licenses': query<{ packages: Record<string, unknown>[]; summary: { license: string; packages: number }[]; note: string } | null>({}),
  'software.search': query<Record<string, unknown>[] | null, { q: string; source?: string }>({ q: true, source: true }),
  'software.details': query<Replies['software.details'], { name: string; source?: string }>({ name: true, source: true }),
  'software.manifest': query<Replies['software.manifest']>({}),
  'software.launchers': query<Replies['software.launchers']>({}),
  'software.apps': query<AppRow[]>({}),
  'software.categories': query<Replies['software.categories']>({}),
  'software.unused': query<UnusedApp[], { days?: number }>({ days: true }),
  'cleanup.orphaned_data': query<Replies['cleanup.orphaned_data']>({}),
  'cleanup.broken_shortcuts': query<Replies['cleanup.broken_shortcuts']>({}),
  'cleanup.scan': query<CleanupScan>({}),
  'cleanup.items': query<CleanupItems | null, { category: string }>({ category: true }),
  'cleanup.history': query<CleanupHistoryRow[]>({}),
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
  'changes.hardware': query<ChangeView>({}),
  'changes.permissions': query<Replies['changes.permissions']>({}),
  'changes.hardware_check': query<ChangeCheck>({}),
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
  'network.wifi': query<WifiState | null>({}),
  'network.saved': query<{ connections: SavedConnection[]; note: string } | null>({}),
  'network.dns': query<Replies['network.dns']>({}),
  'network.vpn': query<VpnState>({}),
  'network.connections': query<SocketRow[]>({}),
  'security.connections': query<SocketRow[]>({}),
  'network.process_usage': query<{ processes: ProcessNetUse[] }>({}),
  'processes.list': query<Replies['processes.list']>({}),
  'processes.tree': query<Replies['processes.tree']>({}),
  'processes.top': query<TopProcesses>({}),
  'processes.details': query<Replies['processes.details'], { pid: number }>({ pid: true }),
  'processes.leaks': query<Replies['processes.leaks']>({}),
  'network.routes': query<Replies['network.routes']>({}),
  'network.proxy': query<ProxySettings>({}),
  'network.events': query<JournalEntry[]>({}),
  'network.usage': query<NetworkUsage>({}),
  'network.ping': stamped(query<Replies['network.ping'], { host: string; count?: number }>({ host: true, count: true })),
  'network.trace': stamped(query<Replies['network.trace'], { host: string }>({ host: true })),
  'network.lookup': stamped(query<LookupReport | null, { host: string; type?: string }>({ host: true, type: true })),
  'network.connectivity': stamped(query<Replies['network.connectivity'], object>({})),
  'network.troubleshoot': stamped(query<Replies['network.troubleshoot'], object>({})),
  'network.speedtest': stamped(query<SpeedTestRecord | null, object>({})),
  'security.ports': query<ListeningSocket[]>({}),
  'services.list': query<ServiceRow[] | null, { user?: boolean }>({ user: true }),
  'services.details': query<UnitDetails | null, { unit: string; user?: boolean }>({ unit: true, user: true }),
  'services.deps': query<Replies['services.deps'],
    { unit: string; user?: boolean }
  >({ unit: true, user: true }),
  'services.logs': query<JournalEntry[] | null, { unit: string; user?: boolean; lines?: number }>({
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
  'logs.query': wholeArgs<Replies['logs.query'], JournalQueryArgs>(),
  'logs.boots': query<Replies['logs.boots']>({}),
  'logs.crashes': query<Replies['logs.crashes']>({}),
  'logs.app_logs': query<Replies['logs.app_logs']>({}),
  'logs.read_app_log': query<Replies['logs.read_app_log'], { path: string }>({ path: true }),
  'logs.issues': query<IssueList>({}),
  'logs.recommendations': query<Replies['logs.recommendations']>({}),
  'logs.repair_history': query<HistoryEntry[]>({}),
  'logs.report': query<Replies['logs.report']>({}),
  'logs.diag_history': query<Replies['logs.diag_history']>({}),
  'security.sudo': query<SudoAudit>({}),
  'users.sudo': query<SudoAudit>({}),
  'security.users': query<UserAudit>({}),
  'security.persistence': query<PersistenceReport>({}),
  'security.secureboot': query<Replies['security.secureboot']>({}),
  'security.usb': query<UsbSecurity>({}),
  'security.permissions': query<PermissionAudit>({}),
  'security.ssh': query<SshAudit>({}),
  'security.certs': query<CertificateAudit | null>({}),
  'security.score': query<SecurityScore>({}),
  'security.password_policy': query<PasswordPolicy>({}),
  'settings.validation': query<ConfigValidation>({}),
  'security.antivirus': query<SecurityProducts>({}),
  'updates.lifecycle': query<Replies['updates.lifecycle']>({}),
  'security.vulnerabilities': query<Vulnerabilities>({}),
  'security.compliance': query<ComplianceChecklist>({}),
  'security.firewall': query<Replies['security.firewall']>({}),
  'security.apparmor': query<Replies['security.apparmor']>({}),
  'security.events': query<SecurityEvents>({}),
  'security.logins': query<Replies['security.logins']>({}),
  'security.overview': query<Replies['security.overview']>({}),
  'security.privacy': query<PrivacyState>({}),
  'security.browsers': query<BrowserProfile[]>({}),
  'security.ssh_keys': query<SshKeys>({}),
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


// Every query the program answers, with the keys of its arguments and the
// types of its arguments and data. The query hooks and the invalidation take
// names from here, so a misspelled name or argument is a type error; a test
// compares the names and keys with the program's own query table.
import type { MetricsSample, Note, Prefs, Task } from './types';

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

/** "storage.errors": storage messages of the kernel log, ext4 counters, Btrfs statistics. */
export interface KernelStorageMessage {
  ts: number | null;
  message: unknown;
  boot: unknown;
}
export interface StorageErrors {
  kernel_messages: KernelStorageMessage[];
  ext4: { device: string; ext4_errors_count: string; first_error: string | null }[];
  btrfs: { mount: string; stats: string }[];
}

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

/** "storage.fstab": /etc/fstab entries (fields as written) and findmnt's tree. */
export interface FstabRow {
  source: string | null;
  target: string | null;
  fstype: string | null;
  options: string | null;
  dump: string | null;
  pass: string | null;
}
export interface MountConfig {
  fstab: FstabRow[];
  mounted: unknown[] | null;
}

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
export interface UpdateCounts {
  apt: number | null;
  security: number | null;
  snap: number | null;
  lists_age_hours: number | null;
  checked: string;
}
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
export interface AptUpdates {
  packages: AptUpdateRow[];
  lists_age_secs: number | null;
  note: string;
}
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
export interface ReleaseUpgrade {
  current: string | null;
  available: boolean;
  output: string | null;
  tool_installed: boolean;
  how: string;
}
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
export interface ReleaseLifecycle {
  codename: string;
  release?: string;
  series_name?: string;
  released?: string;
  lts?: boolean;
  standard_support_ends?: string;
  server_support_ends?: string | null;
  esm_ends?: string | null;
  days_left?: number | null;
  esm_days_left?: number | null;
  status?: 'supported' | 'ending_soon' | 'esm_only' | 'unsupported' | 'unknown';
  advice?: string;
  latest_lts?: { version: string; codename: string; released: string } | null;
  source?: string;
  source_updated?: string | null;
}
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
export interface UpdatePolicy {
  update_lists_days: string | null;
  download_days: string | null;
  unattended_days: string | null;
  unattended_installed: boolean;
  allowed_origins: string[];
  apt_daily: string;
  apt_daily_upgrade: string;
  custom_schedule: string | null;
  notifier_interval_days: string | null;
  release_upgrade_prompt: string | null;
}
export interface RepoIssue {
  severity: 'warning' | 'info';
  repo: unknown;
  file?: unknown;
  issue: string;
}
export interface RepoHealth {
  issues: RepoIssue[];
  repositories: number;
}
export interface BrokenPackages {
  healthy: boolean;
  dpkg_audit: string;
  apt_check: string | null;
  recommendation: string;
}
export interface UpdateHistory {
  transactions: Record<string, unknown>[];
  failed: Record<string, unknown>[];
  unattended_log: string[];
  snap: unknown;
}
export interface Changelog {
  package: string;
  from: string | null;
  to: string | null;
  local_changelog: string;
  online_changelog: string | null;
  note: string;
}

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

export interface HistoryEntry {
  id: string;
  ts: string;
  module: string;
  action: string;
  title: string;
  result: string;
  verification: string;
  privileged: boolean;
  duration_ms: number;
  error?: string | null;
  recovery?: string | null;
  user: string;
  before?: unknown;
  after?: unknown;
}

export interface AuditEntry {
  ts: string;
  event: string;
  detail: unknown;
  [key: string]: unknown;
}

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

export interface VersionInfo {
  name: string;
  version: string;
  webkitgtk: string | null;
  build: string;
  package: string | null;
  helper: string | null;
  polkit_policy_installed: boolean;
  update: string;
  license: string;
  data_dir: string;
  config_dir: string;
}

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
export interface UserSession {
  session?: string;
  user?: string;
  Type?: string;
  Remote?: string;
  RemoteHost?: string;
  State?: string;
  Timestamp?: string;
  Class?: string;
  Desktop?: string;
  current: boolean;
  [key: string]: unknown;
}

export interface LoginRecord {
  user: string | null;
  tty: string | null;
  from: string | null;
  raw: string;
}

export interface UserLogins {
  history: LoginRecord[];
  last_login_per_user: string[];
}

export interface UserAccount {
  name: string;
  uid: number;
  gid: number;
  full_name: string;
  home: string;
  shell: string;
  human: boolean;
  admin: boolean;
  groups: string[];
  logged_in: boolean;
  locked: boolean | null;
  can_login: boolean;
}

export interface UserGroup {
  name: string;
  gid: number;
  members: string[];
  system: boolean;
  privileged: boolean;
}

export interface AccountServiceView {
  account_type: 'Administrator' | 'Standard' | null;
  locked: unknown;
  password_mode: unknown;
  last_login: unknown;
  language: unknown;
  automatic_login: unknown;
  system_account: unknown;
}

export interface UserDetails {
  name: string;
  uid: number;
  gid: number;
  full_name: string;
  home: string;
  shell: string;
  groups: string[];
  home_size_hint: string;
  accounts_service: AccountServiceView | null;
  password_expiry: string | null;
  password_expiry_note: string | null;
}

export interface UserResources {
  user: string;
  cpu: number | null;
  memory: number;
  processes: number;
}

export interface HomeUsage {
  user: string;
  home: string;
  readable: boolean;
  size: number | null;
  filesystem: { total: number; free: number } | null;
}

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
export interface AlertInbox {
  notifications: StoredNote[];
  unread: number;
  email_supported: boolean;
  /** Empty when e-mail can be sent. */
  email_note: string;
}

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
export interface WebhookDelivery {
  ok: boolean;
  result: string;
  title: string;
  ts: string;
}

/** One counted disk of a sample: rates since the sample before. */
export interface DiskRate {
  name: string;
  read_bps: number | null;
  write_bps: number | null;
  util: number | null;
}

/** One sample of the live history. */
export interface MetricsPoint {
  ts: number;
  cpu: number | null;
  mem: number;
  mem_total: number;
  swap: number;
  rx: number | null;
  tx: number | null;
  rd: number | null;
  wr: number | null;
  temp: number | null;
  load1: number | null;
  psi_mem: number | null;
  psi_io: number | null;
  bat: number | null;
  bat_w: number | null;
  freq: number;
  gpu: number | null;
  per_core: number[];
}

/** The average of a run of points: a stored minute, a thinned bucket or a mark's snapshot. */
export interface AggregatePoint {
  ts: number | null;
  mem_total: number | null;
  cpu: number | null;
  cpu_max: number | null;
  mem: number | null;
  swap: number | null;
  rx: number | null;
  tx: number | null;
  rd: number | null;
  wr: number | null;
  temp: number | null;
  temp_max: number | null;
  load1: number | null;
  psi_mem: number | null;
  psi_io: number | null;
  bat: number | null;
  bat_w: number | null;
  freq: number | null;
  gpu: number | null;
}

export type HistoryRange = '5m' | '15m' | '1h' | '6h' | '24h' | '7d' | '30d';

/** Ranges up to an hour come from memory; longer ones from the minute history. */
export type MetricsHistory =
  | { resolution: 'live'; points: MetricsPoint[] }
  | { resolution: string; points: AggregatePoint[]; complete: boolean; note: string };

export interface PerfMark {
  id: string;
  label: string;
  ts: string;
  metrics: AggregatePoint | MetricsPoint;
  /** Live points averaged; 0 when the current sample was used. */
  samples: number;
}

export interface CompareRow {
  metric: string;
  before: number | null;
  after: number | null;
  change: number | null;
  pct: number | null;
}

export type PerfComparison = { before: unknown; after: unknown; rows: CompareRow[] } | { error: 'mark not found' };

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

export interface ThrottlingData {
  cores: CoreFreqRow[];
  findings: string[];
  pstate: string | null;
  no_turbo: string | null;
}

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

export interface KernelModules {
  blacklisted: string[];
  dkms: string | null;
  kernel_tainted: number;
  modules: KernelModule[];
  taint_flags: string[];
}

export interface ModuleDetails {
  author: string | null;
  description: string | null;
  filename: string;
  license: string | null;
  name: string;
  package: string | null;
  provider: string;
  signer: string | null;
  vermagic: string | null;
  version: string | null;
}

export interface DriverIssue {
  advice: string;
  device: string;
  issue: string;
  severity: 'warning' | 'info';
}

export interface DriverCompat {
  hwe: boolean;
  issues: DriverIssue[];
  kernel: string | null;
  rollback: string;
  summary: string;
}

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

export interface JournalPage {
  /** Newest first. */
  entries: JournalEntry[];
  /** Pass back as "cursor" to read only what came after. */
  cursor: string | null;
  count: number;
}

export interface BootEntry {
  boot_id: string;
  clean_shutdown: boolean;
  errors: number;
  first: number | null;
  index: number | null;
  last: number | null;
}

export interface BootList {
  boots: BootEntry[];
  current: string | null;
  note: string;
}

export interface CrashReport {
  file: string;
  size: number;
  /** Null when the report cannot be read as text. */
  summary: string[] | null;
  time: number;
}

export interface CrashTraces {
  apport_reports: CrashReport[];
  /** coredumpctl's own list; null without coredumpctl. */
  coredumps: unknown;
  kernel_oops_panics: JournalEntry[];
  oom_kills: JournalEntry[];
  pstore_panic_records: string[];
}

export interface AppLogEntry {
  path: string;
  size: number;
  /** Absent for ~/.xsession-errors. */
  modified?: number;
  /** System files only. */
  readable?: boolean;
}

export interface AppLogText {
  path: string;
  text: string;
  truncated: boolean;
}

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
export interface IssueRecommendation {
  issue: string | null;
  severity: string | null;
  recommendation: string;
  repair_action: Record<string, unknown> | null;
}

export interface DiagnosticReport {
  text: string;
  issues: Issue[] | null;
}

/** One check of a diagnostic section or of the hardware self-check. */
export interface DiagnosticCheck {
  check: string;
  status: 'pass' | 'warn' | 'fail' | string;
  detail: string;
}

/** One kept diagnostic run; "results" holds one section per kind that ran. */
export interface DiagnosticRun {
  id: string;
  ts: string;
  kind: 'cpu' | 'memory' | 'storage' | 'network' | 'hardware' | 'packages' | 'full';
  results: Record<string, unknown>;
}

export interface DriverErrors {
  errors: JournalEntry[];
  taint: string[];
}

export interface DriverManifest {
  created: string;
  dkms: string[];
  format: string;
  kernel: string;
  packages: { package: string; version: string }[];
  restore: string;
}

export interface DriverBackups {
  backups: { name: string; path: string; size: number }[];
  manifest: DriverManifest;
  saved_to: string | null;
}

export interface PciDriverRow {
  bus: 'pci';
  class: string;
  device: unknown;
  driver: string | null;
  kernel_builtin: boolean | null;
  kind: string;
  missing: boolean;
  modules: unknown;
  provider: unknown;
  slot: unknown;
  vendor: unknown;
  version: string | null;
}

export interface UsbDriverRow {
  bus: 'usb';
  device: string;
  drivers: string[] | null;
  id: string;
  kind: unknown;
}

export interface DriverList {
  bluetooth: unknown[];
  devices_without_driver: number;
  mesa: string | null;
  opengl: unknown;
  pci: PciDriverRow[];
  printers: { model: string | null; printer: string; uri: string }[];
  proprietary_gpu_packages: string[];
  usb: UsbDriverRow[];
}

export interface FirmwareDevice {
  bootloader: unknown;
  flags: unknown;
  guid: unknown;
  icons: unknown;
  id: unknown;
  name: unknown;
  plugin: unknown;
  summary: unknown;
  updatable: boolean;
  update_error: unknown;
  update_state: unknown;
  vendor: unknown;
  version: unknown;
}

export interface FirmwareHistory {
  failed: number;
  history: {
    created: unknown;
    error: unknown;
    modified: unknown;
    name: unknown;
    needs_reboot: boolean;
    release: unknown;
    state: unknown;
    version: unknown;
  }[];
}

export interface FirmwareRelease {
  description: unknown;
  flags: unknown;
  size: unknown;
  summary: unknown;
  urgency: unknown;
  version: unknown;
}

export interface FirmwareUpdates {
  message: string;
  metadata_age_days: number | null;
  updates: { current: unknown; flags: unknown; id: unknown; name: unknown; releases: FirmwareRelease[] | null }[];
}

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

export interface BoardIdentity {
  bios: Record<'date' | 'ec_firmware' | 'release' | 'vendor' | 'version', string | null>;
  board: Record<'name' | 'vendor' | 'version', string | null>;
  firmware_mode: 'UEFI' | 'Legacy BIOS';
  secure_boot: { state: string; detail: string };
  serials: string;
  system: Record<'chassis_type' | 'family' | 'product' | 'sku' | 'vendor' | 'version', string | null>;
}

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

export interface ChangeItem {
  item: string;
  value: unknown;
}

export interface ChangeDiff {
  added?: ChangeItem[];
  removed?: ChangeItem[];
  changed?: { item: string; from: unknown; to: unknown }[];
}

export interface ChangeEvent {
  ts: string;
  kind: 'baseline' | 'change' | string;
  summary: string;
  diff?: ChangeDiff;
}

export interface ChangeView {
  since: string | null;
  checked: string | null;
  items: ChangeItem[];
  history: ChangeEvent[];
}

export interface ChangeCheck {
  result: { baseline?: boolean; changed?: boolean; diff?: ChangeDiff };
  view?: ChangeView;
}

/** One file of the space analyses. */
export interface FileRow {
  path: string;
  name: string;
  size: number;
  modified: number;
  accessed: number;
  ext: string | null;
}

export interface LargestFiles {
  files: FileRow[];
  scanned: number;
  truncated: boolean;
}

export interface OldFiles {
  files: FileRow[];
  total: number;
  note: string;
}

export interface EmptyItems {
  empty_dirs: { path: string; name: string }[];
  empty_files: { path: string; name: string; modified: number }[];
  note: string;
}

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

export interface SizeBreakdown {
  path: string;
  size: number;
  children: SizeNode[];
  denied: number;
}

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

export interface CacheRow {
  name: string;
  path: string;
  size: number;
  category: string;
  safety: string;
}

export interface DuplicateGroup {
  count: number;
  files: FileRow[];
  sha256: string;
  size: number;
}

export interface Duplicates {
  groups: DuplicateGroup[];
  method: string;
  reclaimable: number;
  scanned: number;
}

export interface SizeSnapshot {
  ts: string;
  path: string;
  size: number | null;
  children: { name: string | null; size: number | null; files: number | null }[];
}

/** "partial" with {snapshots} until two snapshots of the folder exist. */
export type SnapshotComparison =
  | {
      before: string | null;
      after: string | null;
      total_before: number | null;
      total_after: number | null;
      rows: { name: string; before: number; after: number; change: number }[];
    }
  | { snapshots: number };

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

export interface DeviceEvent {
  device: string;
  event: 'connected' | 'disconnected';
  id: string;
  ts: string;
}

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

export interface PowerInput {
  name: string;
  online: boolean | null;
  type: string;
}

/** "unsupported" without a battery: then only the two lists. */
export interface BatteryData {
  batteries: BatteryRecord[];
  ac: PowerInput[];
  on_ac?: boolean | null;
  upower?: string | null;
}

/** One line of the battery history. */
export interface BatterySample {
  cycles: number | null;
  full_wh: number | null;
  health_pct: number | null;
  percent: number | null;
  power_w: number | null;
  status: string | null;
  ts: number;
}

export interface BatteryHistory {
  points: BatterySample[];
  degradation: {
    from: number | null;
    to: number | null;
    full_wh_from: number | null;
    full_wh_to: number | null;
    health_from: number | null;
    health_to: number | null;
  } | null;
}

export interface PowerProfiles {
  active: string;
  available: string[];
  /** Text when the daemon reports degraded performance. */
  degraded: string | null;
  raw: string;
  cpu_driver: string | null;
  governor: string | null;
  epp: string | null;
  epp_available: string | null;
  pstate: string | null;
  no_turbo: string | null;
  platform_profile: string | null;
  platform_profile_choices: string | null;
}

/** One desktop setting; value as gsettings prints it ("uint32 300", "'suspend'"). */
export interface PowerSettingRow {
  id: string;
  schema: string;
  key: string;
  type: string;
  value: string | null;
}

export interface PowerSettings {
  gnome: PowerSettingRow[];
  lid_switch: string | null;
  lid_switch_ac: string | null;
  lid_switch_docked: string | null;
  can_suspend: string | null;
  can_hibernate: string | null;
  can_hybrid_sleep: string | null;
  mem_sleep: string | null;
  hibernate: {
    swap_bytes: number;
    ram_bytes: number;
    swap_large_enough: boolean;
    resume_configured: boolean;
    note: string;
  };
  zorq_lid_dropin: string | null;
}

export interface PowerConsumers {
  system_power_w: number | null;
  top_cpu: { pid: number; name: string; cpu: number | null; [key: string]: unknown }[] | null;
  interrupt_sources: { irq: string; count: number; source: string }[];
  powertop_installed: boolean;
}

export interface PowerRecommendation {
  severity: 'warning' | 'info';
  text: string;
}

export interface ScheduledShutdown {
  scheduled: { at: string | null; mode: string | null } | null;
}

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

export interface PrintJob {
  job: string | null;
  user: string | null;
  size: string | null;
  raw: string;
}

export interface Printers {
  printers: PrinterQueue[];
  default: string | null;
  jobs: PrintJob[];
  scheduler: string | null;
  devices: string | null;
}

export interface BluetoothAdapter {
  path: string;
  address: string | null;
  name: string | null;
  powered: boolean | null;
  discoverable: boolean | null;
  discovering: boolean | null;
  pairable: boolean | null;
}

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

export interface Bluetooth {
  adapters: BluetoothAdapter[];
  devices: BluetoothDevice[];
  rfkill: { soft_blocked: string | null; hard_blocked: string | null }[];
}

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
export type Cameras = { cameras: Camera[]; privacy_disabled: boolean; test: string } | [];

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

export interface AudioDevices {
  default_sink: string | null;
  default_source: string | null;
  devices: AudioDevice[];
  pulse_compat: boolean;
  server: { name: unknown; version: unknown } | null;
}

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
export interface BlockDevices {
  disks: BlockDisk[];
  loop_devices: number;
  swap: string;
}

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
export interface HostSettings {
  first_weekday: string | null;
  formats: string[];
  hostname: unknown;
  /** "hostnamectl", or the files read when it cannot answer; null when nothing answered. */
  hostname_source?: string | null;
  keyboard_gnome: string | null;
  lang_env: string | null;
  locale: string;
  region: string | null;
  time: Record<string, string>;
  time_source?: string | null;
  timesync: Record<string, string>;
  timesync_status: string | null;
}

export interface LocaleList {
  generated: string[];
  keymaps_count: number;
}

export interface SecureBootState {
  state: string;
  detail: string;
}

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

export interface KernelParams {
  cmdline: string;
  params: string[];
  sysctl: { key: string; value: string | null }[];
  sysctl_files: { file: string; settings: string[] }[];
}

export interface SystemdSettings {
  files: { dropins: FolderFile[]; file: string; override: string[] }[];
  fstab: unknown;
  journal_usage: string | null;
  swap: string;
  swappiness: string | null;
  zram: boolean;
}

/** "devtools.env" data. */
export interface DevEnvironment {
  variables: { name: string; value: string; masked: boolean; length: number }[];
  sources: { file: string; exists: boolean }[];
  environment_d: { file: string; vars: string[] }[];
  note: string;
}

/** "devtools.path" data. */
export interface DevPath {
  entries: {
    order: number;
    dir: string;
    exists: boolean;
    duplicate: boolean;
    world_writable: boolean;
    owner_uid: number | null;
    relative: boolean;
    count: number | null;
  }[];
  shadowed: { tool: string; candidates: string[] }[];
}

/** "devtools.node_versions" data. */
export interface DevNodeVersions {
  installed: { version: string; manager: 'nvm' | 'fnm' | 'volta'; active?: boolean }[];
  nvm_default: string | null;
  system_node: string | null;
  nvm_installed: boolean;
  switching: string;
}

/** "devtools.inventory" data. */
export interface DevInventory {
  tools: {
    name: string;
    command: string;
    kind: string;
    installed: boolean;
    path: string | null;
    version: string | null;
    /** How to install it (shown while it is missing). */
    install: string;
  }[];
  ides: { name: string; path: string; source?: 'snap' }[];
  jvms: { name: string; jdk: boolean }[];
  python_interpreters: string[];
  node_versions: DevNodeVersions | null;
}

/** A "devtools.sdks" row. */
export interface DevSdk {
  kind: string;
  version: string | null;
  path: string;
}

/** "devtools.venvs" data. */
export interface DevVenvs {
  venvs: { path: string; version: string | null; home: string | null; size: number }[];
  conda: { path: string; conda: true }[];
}

/** "devtools.caches" data. */
export interface DevCaches {
  caches: { name: string; path: string; exists: boolean; size: number; clean_hint: string }[];
  total: number;
  note: string;
}

/** "devtools.git" data (null when git is missing). */
export interface DevGit {
  version: string | null;
  config: { key: string; value: string }[];
  user_name: string | null;
  user_email: string | null;
  signing: string | null;
  default_branch: string | null;
  credential_helper: string | null;
  plaintext_credentials_file: boolean;
  issues: string[];
}

/** "devtools.health" data. */
export interface DevHealth {
  checks: { check: string; status: 'pass' | 'warn'; detail: string }[];
}

/** "devtools.projects" data (null when the folder is refused). */
export interface DevProjects {
  projects: {
    path: string;
    kind: string;
    size: number;
    regenerable: { dir: string; size: number }[];
    regenerable_total: number;
  }[];
  note: string;
}

/** A "devtools.databases" row. */
export interface DevDatabase {
  name: string;
  unit: string;
  installed: boolean;
  active: string | null;
  enabled: string | null;
  port: number;
  port_listening: boolean;
}

/** "devtools.updates" data: each check carries exactly one result member. */
export interface DevUpdates {
  checks: (
    | { tool: 'Rust toolchains'; output: string }
    | { tool: 'npm global packages'; outdated: unknown }
    | { tool: 'pipx'; installed: string[] }
    | { tool: 'Snap-packaged developer tools'; refreshes: SnapRefreshRow[] | null }
  )[];
  note: string;
}

export interface EnvironmentSettings {
  default_shell: string | null;
  etc_environment: string;
  path: DevPath | null;
  session: DevEnvironment | null;
  shell: string | null;
}

/** "settings.desktop": gsettings values as plain values (texts, booleans, numbers, lists), null when unreadable. */
export type GSettingValue = string | number | boolean | GSettingValue[] | null;
export interface DesktopSettings {
  accessibility: { high_contrast: GSettingValue; large_text: GSettingValue; screen_reader: GSettingValue };
  animations: GSettingValue;
  autologin: boolean;
  desktop: string | null;
  display_manager: string | null;
  display_manager_unit: string | null;
  extensions: GSettingValue;
  favorites: GSettingValue;
  gdm_wayland: boolean | null;
  gnome_shell: string | null;
  session: string | null;
  theme: {
    accent: GSettingValue;
    color_scheme: GSettingValue;
    font: GSettingValue;
    gtk: GSettingValue;
    icons: GSettingValue;
    text_scaling: GSettingValue;
  };
  type: string | null;
  wayland_display: string | null;
  x_display: string | null;
}

/** "settings.panels": one GNOME Settings panel. */
export interface SettingsPanel {
  id: string;
  name: string | null;
  comment: string | null;
  icon: string | null;
  keywords: string | null;
}

/** One installed Debian package; "size" in bytes, "installed" in seconds since 1970. */
export interface AptPackage {
  name: string;
  version: string;
  arch: string;
  size: number;
  section: string;
  maintainer: string;
  summary: string;
  installed: number | null;
  manual: boolean;
  source: 'apt';
}

/** One installed snap: snapd's values as sent ("verified" is the publisher's validation text). */
export interface SnapRow {
  name: unknown;
  title: unknown;
  version: unknown;
  revision: unknown;
  channel: unknown;
  publisher: unknown;
  verified: unknown;
  confinement: unknown;
  size: unknown;
  installed: unknown;
  type: unknown;
  summary: unknown;
  devmode: unknown;
  status: unknown;
  apps: unknown;
  source: 'snap';
}

export interface SnapConnection {
  plug: string;
  interface: unknown;
  connected: boolean;
  slot: unknown;
}

export interface FlatpakRow {
  name: string;
  title: string;
  version: string;
  branch: string;
  origin: string;
  installation: string;
  size_text: string;
  arch: string;
  ref: string;
  source: 'flatpak';
}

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

export interface CleanupRecommendations {
  recommendations: { text: string; risk: string; category?: string }[];
  estimated_total: number | null;
}

export interface FragmentationRow {
  mount: unknown;
  fstype: string;
  rotational: null;
  assessment: string;
}

export interface OrphanedFolder {
  path: string;
  name: string;
  location: '~/.config' | '~/.local/share' | '~/.cache';
  size: number;
  idle_days: number | null;
  confidence: 'likely' | 'possible' | 'low';
}

export interface BrokenShortcut {
  path: string;
  name: string | null;
  place: string;
  reason: string;
  kind: 'launcher' | 'symlink';
}

export interface ContainerMount {
  type: string | null;
  name: string | null;
  source: string | null;
  destination: string | null;
}

export interface ContainerRow {
  id: string | null;
  name: string | null;
  image: unknown;
  state: unknown;
  status: unknown;
  created: unknown;
  ports: unknown;
  size_rw: unknown;
  size_root: unknown;
  compose_project: unknown;
  compose_service: unknown;
  mounts: ContainerMount[] | null;
}

export interface ContainersOverview {
  server_version: unknown;
  api_version: unknown;
  containers: unknown;
  running: unknown;
  paused: unknown;
  stopped: unknown;
  images: unknown;
  driver: unknown;
  root_dir: unknown;
  cgroup: unknown;
  rootless: boolean | null;
  compose: string | null;
  podman: boolean;
  warnings: unknown;
}

export interface ContainerHealthRow {
  name: unknown;
  state: unknown;
  health: unknown;
  failing_streak: unknown;
  last_check: { exit: unknown; output: string } | null;
  restart_count: unknown;
  oom_killed: unknown;
  exit_code: unknown;
  restart_policy: unknown;
}

export interface ImageRow {
  id: unknown;
  tags: unknown;
  size: unknown;
  created: unknown;
  containers: unknown;
  in_use: boolean;
  dangling: boolean;
}

export interface VolumeRow {
  name: string;
  driver: unknown;
  mountpoint: unknown;
  created: unknown;
  size: number | null;
  ref_count: number | null;
  used_by: string[];
  compose_project: unknown;
}

export interface NetworkRow {
  id: string | null;
  name: unknown;
  driver: unknown;
  scope: unknown;
  subnet: unknown;
  gateway: unknown;
  internal: unknown;
  containers: number | null;
}

export interface DockerDiskUse {
  images: number;
  images_unused: number;
  containers: number;
  volumes: number;
  build_cache: number;
  build_cache_reclaimable: number;
  total: number;
}

export interface ComposeProject {
  name: string;
  dir: string | null;
  services: { service: unknown; state: unknown; name: unknown }[];
}

export interface ContainerStatsRow {
  id: string;
  name: string | null;
  cpu_pct: number | null;
  mem: number | null;
  mem_limit: unknown;
  net_rx: number | null;
  net_tx: number | null;
  blk_read: number | null;
  blk_write: number | null;
  pids: unknown;
}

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

export interface BootTiming {
  summary: string;
  phases_ms: Record<string, number | null>;
  blame: { unit: string; time: string; ms: number | null }[];
  critical_chain: string;
  slow_units: { unit: string; time: string; recommendation: string }[];
  boots: Record<string, unknown>[];
}

export interface ServiceRecommendations {
  recommendations: { severity: 'warning' | 'info'; unit: string | null; text: string }[];
  policy: string;
}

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

export interface FirewallState {
  service: string;
  enabled_in_config: boolean | null;
  app_profiles: string[];
  blocked_last_24h: number;
  gufw_installed: boolean;
}
export interface JournalTimedRow {
  ts: number | null;
  message: unknown;
}
export interface AppArmorState {
  enabled: boolean | null;
  mode: string | null;
  profiles_on_disk: number;
  recent_denials: JournalTimedRow[];
  utils_installed: boolean;
}
export interface SecurityEvents {
  auth: JournalEntry[];
  sudo: JournalEntry[];
  pkexec: JournalEntry[];
  firewall_blocks: JournalEntry[];
  audit: JournalEntry[];
  auditd_installed: boolean;
}
export interface FailedLogin {
  ts: number | null;
  service: unknown;
  message: string;
}
export interface SecurityLogins {
  recent_logins: { line: string }[];
  failed_logins: FailedLogin[];
  failed_count_30d: number;
}
export interface SecurityOverview {
  score: SecurityScore | null;
  firewall: { enabled: boolean | null };
  apparmor: string | null;
  secure_boot: SecureBootState;
  pending_security_updates: unknown;
  encryption: Record<string, unknown> | null;
}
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

export interface ProcessList {
  processes: ProcessRow[];
  zombies: number;
  note: string;
}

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

export interface LeakReport {
  indicators: LeakIndicator[];
  tracked: number;
  note: string;
}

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

export interface NetworkInterfaces {
  interfaces: NetworkInterface[];
  connectivity: string | null;
  nm_available: boolean;
}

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

export interface DnsConfiguration {
  per_link: { link: string; servers: string[] }[];
  status: string;
  stub_resolv_conf: string;
  upstream_resolv_conf: string;
  connections: {
    name: string;
    uuid: string;
    manual_ipv4_dns: string | null;
    ignore_auto_dns: string | null;
    manual_ipv6_dns: string | null;
  }[];
  resolved_active: boolean;
}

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

export interface PingReport {
  host: string;
  replies_ms: number[];
  loss_pct: number | null;
  min: number | null;
  avg: number | null;
  max: number | null;
  jitter_mdev: number | null;
  ok: boolean;
  raw: string;
}

export interface TraceReport {
  host: string;
  tool: 'traceroute' | 'tracepath';
  hops: { hop: number; address: string | null; ms: number | null; raw: string }[];
  raw: string;
}

export interface LookupReport {
  host: string;
  type: 'A' | 'AAAA' | 'MX' | 'TXT' | 'NS' | 'CNAME' | 'PTR' | 'SOA' | 'SRV';
  ok: boolean;
  answers: string[];
  error: string;
  ms: number;
  resolver: 'systemd-resolved';
}

export interface ConnectivityReport {
  gateway: string | null;
  gateway_reachable: boolean | null;
  dns_ok: boolean;
  nm_connectivity: string | null;
  /** "{status} {seconds}" as curl printed it. */
  http_check: string | null;
  internet: boolean;
  checked: string;
}

export interface TroubleshootReport {
  steps: { step: string; pass: boolean; detail: string; fix: string }[];
  diagnosis: string;
}

/** Also the data of a failed test ("unsupported"). */
export interface SpeedTestRecord {
  download_mbps: number | null;
  upload_mbps: number | null;
  latency_ms: number | null;
  server: string;
  ts: string;
  note: string;
}

export interface NetworkRoutes {
  ipv4: Record<string, unknown>[];
  ipv6: Record<string, unknown>[];
  default_gateway: string | null;
  neighbours: Record<string, unknown>[];
}

export interface PodmanRow {
  id: string | null;
  full_id: unknown;
  name: unknown;
  image: unknown;
  state: unknown;
  status: unknown;
  created: string | null;
  ports: unknown;
  pod: unknown;
}

export interface PodmanList {
  containers: PodmanRow[];
  images: number | null;
  rootless: true;
}

export interface LibvirtDomain {
  name: string;
  uri: 'qemu:///system' | 'qemu:///session';
  info: Record<string, string>;
  snapshots: string[];
}

export interface VirtualMachines {
  libvirt?: LibvirtDomain[];
  virtualbox: string[] | null;
  vmware: { vmx: string; running: true }[] | null;
}

export interface VmDetails {
  dominfo: string;
  disks: string;
  networks: string;
  stats: string;
  vnc: string;
  console: string;
}

export interface VirtualBoxMachine {
  name: string;
  uuid: string;
  running: boolean;
}

export interface VirtCapabilities {
  cpu_flag: string;
  kvm_device: boolean;
  kvm_access: boolean;
  nested: string | null;
  iommu_groups: number;
  running_inside: string;
  libvirt: boolean;
  qemu: boolean;
  virt_manager: boolean;
  virtualbox: boolean;
  lxd: boolean;
  multipass: boolean;
  podman: boolean;
  diagnostics: string[];
}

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
export interface ReportKind {
  kind: string;
  name: string;
}

/** "reports.generate": a generated report; "sections" depends on the kind. */
export interface Report {
  kind: string;
  title: string;
  generated: string;
  host: string | null;
  sections: unknown;
  unavailable: string[];
}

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
export interface BackupHistoryEntry {
  ts: string;
  job: string;
  name: string;
  result: string;
  error?: string | null;
  bytes?: number;
  destination?: string;
  engine?: string;
  mode?: string;
  [key: string]: unknown;
}

export interface BackupStatus {
  jobs: number;
  last_success: string | null;
  last_success_job: string | null;
  last_failure: { ts: unknown; name: unknown; error: unknown } | null;
  overdue: string[];
  timeshift: 'installed' | 'not installed';
}

export interface BackupChecklist {
  items: { item: string; done: boolean | null; manual?: boolean }[];
  note: string;
}

/** A recovery point; its keys depend on the job's engine. */
export interface BackupSnapshot {
  id: string | null;
  size?: number | null;
  encrypted?: boolean;
  full?: boolean;
  path?: string;
  time?: unknown;
  paths?: unknown;
}

/** One entry of a recovery point ("backup.browse"). */
export interface SnapshotFileRow {
  path: string | null;
  dir: boolean;
  size: number | null;
}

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

export interface BackupStorage {
  jobs: { job: string; destination: string; used_on_disk: number | null; count: number; free: number | null }[];
  note: string;
}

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
  'app.prefs': query<Prefs | null>({}),
  'app.save_prefs': wholeArgs<Prefs, { prefs: Partial<Prefs> }>(),
  'app.reset_prefs': query<{ reset: boolean; backup: string }>({}),
  'app.diagnostics': query<Diagnostics>({}),
  'app.history': query<HistoryEntry[], { limit?: number }>({ limit: true }),
  'app.audit': query<AuditEntry[], { limit?: number }>({ limit: true }),
  'app.maintenance': query<MaintenanceResult>({}),
  'app.version': query<VersionInfo>({}),
  'app.first_run': query<FirstRunInfo>({}),
  'app.export_config': query<{ path: string }, { dest: string; include_secrets?: boolean }>({
    dest: true,
    include_secrets: true,
  }),
  'app.import_config': query<{ imported: string[]; previous_backed_up_to: string }, { path: string }>({ path: true }),
  'app.bug_report': query<{ path: string; bytes: number }, { dest: string; description?: string }>({
    dest: true,
    description: true,
  }),
  'app.plugins': query<{ plugins: PluginEntry[]; dir: string; api: string }>({}),
  'app.plugin_install': query<{ installed: PluginManifest }, { path: string }>({ path: true }),
  'app.plugin_remove': query<{ removed: string }, { id: string }>({ id: true }),
  'app.plugin_run': query<{ plugin: PluginManifest; output: unknown }, { id: string }>({ id: true }),
  'storage.usage': query<DiskUsageRow[]>({}),
  'storage.largest': query<LargestFiles | null, { path: string; min_mb?: number; limit?: number }>({
    path: true,
    min_mb: true,
    limit: true,
  }),
  'storage.old': query<OldFiles | null, { path: string; days?: number; min_mb?: number }>({
    path: true,
    days: true,
    min_mb: true,
  }),
  'storage.empty': query<EmptyItems | null, { path: string }>({ path: true }),
  'storage.analyze': query<SizeBreakdown | null, { path: string; depth?: number }>({ path: true, depth: true }),
  'storage.downloads': query<Downloads | null, { days?: number }>({ days: true }),
  'storage.caches': query<{ caches: CacheRow[]; total: number }>({}),
  'storage.duplicates': query<Duplicates | null, { path: string; min_kb?: number }>({ path: true, min_kb: true }),
  'storage.snapshot': query<SizeSnapshot, { path: string }>({ path: true }),
  'storage.compare': query<SnapshotComparison, { path: string }>({ path: true }),
  'storage.devices': query<BlockDevices | null>({}),
  'storage.fstab': query<MountConfig>({}),
  'storage.history': query<UsageHistory>({}),
  'storage.smart': query<SmartSummary | null, { device: string }>({ device: true }),
  'storage.errors': query<StorageErrors>({}),
  'storage.encryption': query<Encryption>({}),
  'users.list': query<UserAccount[]>({}),
  'users.groups': query<UserGroup[]>({}),
  'users.sessions': query<UserSession[]>({}),
  'users.logins': query<UserLogins>({}),
  'users.details': query<UserDetails | null, { name: string }>({ name: true }),
  'users.resources': query<UserResources[]>({}),
  'users.disk': query<HomeUsage[]>({}),
  'users.ownership': query<FileOwnership | null, { path: string }>({ path: true }),
  'users.recommendations': query<Recommendation[]>({}),
  'alerts.list': query<AlertInbox>({}),
  'alerts.mark': wholeArgs<AlertInbox, MarkArgs>(),
  'alerts.clear': query<AlertInbox>({}),
  'alerts.rules': query<AlertRulesView>({}),
  'alerts.save_rules': wholeArgs<AlertRulesView, { rules: AlertRules | AlertRulesView }>(),
  'alerts.test': query<AlertInbox>({}),
  'alerts.test_webhook': query<{ delivered: boolean; detail: string }>({}),
  'alerts.webhook_log': query<WebhookDelivery[]>({}),
  'metrics.current': query<MetricsSample>({}),
  'metrics.history': query<MetricsHistory, { range?: HistoryRange }>({ range: true }),
  'storage.io': query<DiskRate[]>({}),
  'settings.config_snapshot': query<{ files: number; id: string }>({}),
  'settings.config_snapshots': query<string[]>({}),
  'settings.config_compare': query<ConfigComparison, { a: string; b: string }>({ a: true, b: true }),
  'updates.summary': query<UpdateCounts>({}),
  'updates.apt': query<AptUpdates>({}),
  'updates.snap': query<SnapRefreshRow[]>({}),
  'updates.flatpak': query<FlatpakUpdateRow[] | null>({}),
  'updates.kernels': query<Kernels>({}),
  'updates.reboot': query<RebootState>({}),
  'updates.release': query<ReleaseUpgrade>({}),
  'updates.policy': query<UpdatePolicy>({}),
  'updates.repo_health': query<RepoHealth>({}),
  'updates.holds': query<string[]>({}),
  'updates.broken': query<BrokenPackages>({}),
  'updates.history': query<UpdateHistory, { limit?: number }>({ limit: true }),
  'updates.changelog': query<Changelog | null, { package: string }>({ package: true }),
  'updates.firmware': query<FirmwareUpdates | null>({}),
  'updates.drivers': query<DriverRecommendations | null>({}),
  'drivers.modules': query<KernelModules>({}),
  'drivers.module_info': query<ModuleDetails | null, { name: string }>({ name: true }),
  'drivers.compat': query<DriverCompat>({}),
  'drivers.errors': query<DriverErrors>({}),
  'drivers.backup': query<DriverBackups>({}),
  'drivers.backup_save': query<DriverBackups>({}),
  'drivers.list': query<DriverList>({}),
  'drivers.firmware': query<FirmwareDevice[] | null>({}),
  'drivers.firmware_history': query<FirmwareHistory | null>({}),
  'drivers.recommendations': query<DriverRecommendations | null>({}),
  'performance.bottlenecks': query<BottleneckFinding[]>({}),
  'performance.throttling': query<ThrottlingData>({}),
  'performance.compare': query<PerfComparison, { from: string; to: string }>({ from: true, to: true }),
  'performance.mark': query<PerfMark, { label: string }>({ label: true }),
  'performance.marks': query<PerfMark[]>({}),
  'performance.benchmark_cpu': query<CpuBenchmark>({}),
  'performance.benchmark_mem': query<MemBenchmark>({}),
  'system.overview': query<SystemOverview>({}),
  'system.summary': query<SystemSummary>({}),
  'hardware.pci': query<PciDevices | null>({}),
  'hardware.cpu': query<CpuDetails>({}),
  'hardware.memory': query<MemoryModules>({}),
  'hardware.board': query<BoardIdentity>({}),
  'drivers.bios': query<BoardIdentity>({}),
  'hardware.gpu': query<GpuDetails>({}),
  'files.list': keyedWhole<FolderListing, FolderListArgs>({ path: true, hidden: true }),
  'files.props': query<FileProps, { path: string }>({ path: true }),
  'files.checksum': query<FileChecksum, { path: string; algo?: string }>({ path: true, algo: true }),
  'files.compare': query<FileComparison, { a: string; b: string }>({ a: true, b: true }),
  'files.preview': query<FilePreview, { path: string }>({ path: true }),
  'files.archive_list': query<string[], { path: string }>({ path: true }),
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
  'backup.delete_job': query<{ deleted: string; note: string }, { id: string }>({ id: true }),
  'backup.snapshots': query<BackupSnapshot[], { id: string }>({ id: true }),
  'backup.history': query<BackupHistoryEntry[]>({}),
  'backup.status': query<BackupStatus>({}),
  'backup.checklist': query<BackupChecklist>({}),
  /** Data is [] (status "partial") for an encrypted tar archive. */
  'backup.browse': query<{ files: SnapshotFileRow[]; truncated: boolean } | [], { id: string; snapshot: string }>({
    id: true,
    snapshot: true,
  }),
  'backup.tools': query<BackupTools>({}),
  'backup.destinations': query<BackupDestinations>({}),
  'backup.storage': query<BackupStorage>({}),
  /** Always "partial": writing the stick is left to the desktop's tools. */
  'backup.recovery_media': query<{ tools: string[]; steps: string[] }>({}),
  'automation.list': query<AutomationView[]>({}),
  'automation.save': wholeArgs<AutomationView, { automation: Partial<Automation> }>(),
  'automation.delete': query<{ deleted: string }, { id: string }>({ id: true }),
  'automation.toggle': query<AutomationView, { id: string; enabled?: boolean }>({ id: true, enabled: true }),
  'automation.run_now': query<{ task_id: string }, { id: string }>({ id: true }),
  'automation.approve': query<{ task_id: string } | { rejected: string }, { id: string; approve?: boolean }>({
    id: true,
    approve: true,
  }),
  'automation.pending': query<AutomationView[]>({}),
  'automation.history': query<{ runs: AutomationRun[]; failed: number }>({}),
  'automation.events': query<{ id: string; label: string }[]>({}),
  'automation.upcoming': query<{ automations: { id: string; name: string; at: string }[]; system_timers: unknown }>(
    {},
  ),
  'automation.templates': query<AutomationTemplate[]>({}),
  'reports.list': query<ReportKind[]>({}),
  'reports.generate': keyedWhole<Report, ReportArgs>({ kind: true }),
  'reports.export': keyedWhole<ReportExport, ReportArgs & { format: 'json' | 'csv' | 'html' | 'pdf'; dest: string }>({
    kind: true,
    format: true,
    dest: true,
  }),
  'reports.saved': query<SavedReport[]>({}),
  'reports.history': query<HistoryEntry[], { limit?: number; module?: string | null }>({ limit: true, module: true }),
  'hardware.usb': query<UsbDevice[]>({}),
  'hardware.events': query<DeviceEvent[]>({}),
  'peripherals.history': query<DeviceEvent[]>({}),
  'hardware.input': query<InputDevice[]>({}),
  'hardware.sensors': query<SensorsData>({}),
  'hardware.audio': query<AudioHardware>({}),
  'hardware.network': query<NetworkHardware>({}),
  'hardware.diagnostics': query<{ checks: HardwareCheck[]; ran_at: string }>({}),
  'hardware.inventory': query<HardwareInventory>({}),
  'power.battery': query<BatteryData>({}),
  'power.history': query<BatteryHistory>({}),
  'power.profiles': query<PowerProfiles | null>({}),
  'power.settings': query<PowerSettings>({}),
  'power.consumers': query<PowerConsumers>({}),
  'power.recommendations': query<PowerRecommendation[]>({}),
  'power.schedule': query<ScheduledShutdown>({}),
  'peripherals.displays': query<Displays>({}),
  'peripherals.nightlight': query<NightLight | null>({}),
  'peripherals.printers': query<Printers | null>({}),
  'peripherals.bluetooth': query<Bluetooth | null>({}),
  'peripherals.cameras': query<Cameras>({}),
  'peripherals.audio': query<AudioDevices | null>({}),
  'peripherals.speaker_test': counted<SpeakerTest | null, { channel?: string }>({ channel: true }),
  'peripherals.mic_test': counted<MicTest | null, Record<never, never>>({}),
  'settings.system': query<HostSettings>({}),
  'settings.timezones': query<string[]>({}),
  'settings.locales': query<LocaleList>({}),
  'settings.boot': query<BootSettings>({}),
  'settings.kernel_params': query<KernelParams>({}),
  'settings.systemd': query<SystemdSettings>({}),
  'settings.environment': query<EnvironmentSettings>({}),
  'settings.desktop': query<DesktopSettings>({}),
  'settings.panels': query<SettingsPanel[] | null>({}),
  'software.apt': query<AptPackage[] | null>({}),
  'software.snap': query<SnapRow[] | null>({}),
  'software.snap_connections': query<SnapConnection[] | null, { name: string }>({ name: true }),
  'software.flatpak': query<FlatpakRow[] | null>({}),
  'software.flatpak_remotes': query<FlatpakRemote[] | null>({}),
  'software.flatpak_permissions': query<FlatpakPermissions | null, { app: string }>({ app: true }),
  'software.appimage': query<AppImages>({}),
  'software.repos': query<{ repositories: Record<string, unknown>[]; keyrings: string[]; legacy_trusted_gpg: boolean }>({}),
  'software.history': query<{ apt: Record<string, unknown>[]; snap: unknown }>({}),
  'software.orphans': query<Record<string, unknown>>({}),
  'software.failed': query<Record<string, unknown>>({}),
  'software.licenses': query<{ packages: Record<string, unknown>[]; summary: { license: string; packages: number }[]; note: string } | null>({}),
  'software.search': query<Record<string, unknown>[] | null, { q: string; source?: string }>({ q: true, source: true }),
  'software.details': query<Record<string, unknown> | null, { name: string; source?: string }>({ name: true, source: true }),
  'software.manifest': query<Record<string, unknown> | null>({}),
  'software.launchers': query<Launcher[]>({}),
  'software.apps': query<AppRow[]>({}),
  'software.categories': query<Record<string, { id: string | null; name: string | null }[]>>({}),
  'software.unused': query<UnusedApp[], { days?: number }>({ days: true }),
  'cleanup.orphaned_data': query<{ items: OrphanedFolder[]; total: number }>({}),
  'cleanup.broken_shortcuts': query<{ items: BrokenShortcut[]; note: string }>({}),
  'cleanup.scan': query<CleanupScan>({}),
  'cleanup.items': query<CleanupItems | null, { category: string }>({ category: true }),
  'cleanup.history': query<CleanupHistoryRow[]>({}),
  'cleanup.exclusions': query<string[]>({}),
  'cleanup.set_exclusions': wholeArgs<string[], { paths: string[] }>(),
  'cleanup.recommendations': query<CleanupRecommendations>({}),
  'cleanup.fragmentation': query<FragmentationRow[]>({}),
  'devtools.env': query<DevEnvironment>({}),
  'devtools.path': query<DevPath>({}),
  'devtools.inventory': query<DevInventory>({}),
  'devtools.node_versions': query<DevNodeVersions>({}),
  'devtools.sdks': query<DevSdk[]>({}),
  'devtools.venvs': query<DevVenvs>({}),
  'devtools.caches': query<DevCaches>({}),
  'devtools.git': query<DevGit | null>({}),
  'devtools.health': query<DevHealth>({}),
  'devtools.projects': query<DevProjects | null, { path: string }>({ path: true }),
  'devtools.databases': query<DevDatabase[]>({}),
  'devtools.ports': query<ListeningSocket[]>({}),
  'devtools.processes': query<ProcessRow[]>({}),
  'devtools.updates': query<DevUpdates>({}),
  'changes.hardware': query<ChangeView>({}),
  'changes.permissions': query<ChangeView>({}),
  'changes.hardware_check': query<ChangeCheck>({}),
  'changes.permissions_check': query<ChangeCheck>({}),
  'containers.overview': query<ContainersOverview | null>({}),
  'containers.list': query<ContainerRow[] | null>({}),
  'containers.inspect': query<Record<string, unknown>, { id: string }>({ id: true }),
  'containers.logs': query<{ text: string } | null, { id: string; lines?: number }>({ id: true, lines: true }),
  'containers.health': query<ContainerHealthRow[]>({}),
  'containers.images': query<ImageRow[] | null>({}),
  'containers.volumes': query<VolumeRow[] | null>({}),
  'containers.networks': query<NetworkRow[] | null>({}),
  'containers.df': query<DockerDiskUse | null>({}),
  'containers.compose': query<{ projects: ComposeProject[]; compose_ls: unknown }>({}),
  'containers.stats': query<ContainerStatsRow[] | null>({}),
  'containers.podman': query<PodmanList | null>({}),
  'virt.capabilities': query<VirtCapabilities>({}),
  'virt.vms': query<VirtualMachines>({}),
  'virt.vm_details': query<VmDetails | null, { name: string }>({ name: true }),
  'virt.virtualbox': query<VirtualBoxMachine[] | null>({}),
  'network.interfaces': query<NetworkInterfaces>({}),
  'network.wifi': query<WifiState | null>({}),
  'network.saved': query<{ connections: SavedConnection[]; note: string } | null>({}),
  'network.dns': query<DnsConfiguration>({}),
  'network.vpn': query<VpnState>({}),
  'network.connections': query<SocketRow[]>({}),
  'security.connections': query<SocketRow[]>({}),
  'network.process_usage': query<{ processes: ProcessNetUse[] }>({}),
  'processes.list': query<ProcessList>({}),
  'processes.tree': query<ProcessNode[]>({}),
  'processes.top': query<TopProcesses>({}),
  'processes.details': query<ProcessDetails | null, { pid: number }>({ pid: true }),
  'processes.leaks': query<LeakReport>({}),
  'network.routes': query<NetworkRoutes>({}),
  'network.proxy': query<ProxySettings>({}),
  'network.events': query<JournalEntry[]>({}),
  'network.usage': query<NetworkUsage>({}),
  'network.ping': stamped(query<PingReport | null, { host: string; count?: number }>({ host: true, count: true })),
  'network.trace': stamped(query<TraceReport | null, { host: string }>({ host: true })),
  'network.lookup': stamped(query<LookupReport | null, { host: string; type?: string }>({ host: true, type: true })),
  'network.connectivity': stamped(query<ConnectivityReport | null, object>({})),
  'network.troubleshoot': stamped(query<TroubleshootReport | null, object>({})),
  'network.speedtest': stamped(query<SpeedTestRecord | null, object>({})),
  'security.ports': query<ListeningSocket[]>({}),
  'services.list': query<ServiceRow[] | null, { user?: boolean }>({ user: true }),
  'services.details': query<UnitDetails | null, { unit: string; user?: boolean }>({ unit: true, user: true }),
  'services.deps': query<
    { unit: string; requires: UnitDependency[]; required_by: UnitDependency[] } | null,
    { unit: string; user?: boolean }
  >({ unit: true, user: true }),
  'services.logs': query<JournalEntry[] | null, { unit: string; user?: boolean; lines?: number }>({
    unit: true,
    user: true,
    lines: true,
  }),
  'services.failed': query<FailedUnit[]>({}),
  'services.timers': query<TimerRow[]>({}),
  'services.heavy': query<{ top: HeavyServiceRow[]; excessive: HeavyServiceRow[]; threshold: string }>({}),
  'services.startup': query<{ autostart: AutostartRow[]; user_services_enabled: Record<string, unknown>[] }>({}),
  'services.cron': query<CronJobs>({}),
  'services.boot': query<BootTiming>({}),
  'services.recommendations': query<ServiceRecommendations>({}),
  'logs.query': wholeArgs<JournalPage | null, JournalQueryArgs>(),
  'logs.boots': query<BootList>({}),
  'logs.crashes': query<CrashTraces>({}),
  'logs.app_logs': query<AppLogEntry[]>({}),
  'logs.read_app_log': query<AppLogText | null, { path: string }>({ path: true }),
  'logs.issues': query<IssueList>({}),
  'logs.recommendations': query<IssueRecommendation[]>({}),
  'logs.repair_history': query<HistoryEntry[]>({}),
  'logs.report': query<DiagnosticReport>({}),
  'logs.diag_history': query<DiagnosticRun[]>({}),
  'security.sudo': query<SudoAudit>({}),
  'users.sudo': query<SudoAudit>({}),
  'security.users': query<UserAudit>({}),
  'security.persistence': query<PersistenceReport>({}),
  'security.secureboot': query<SecureBootState>({}),
  'security.usb': query<UsbSecurity>({}),
  'security.permissions': query<PermissionAudit>({}),
  'security.ssh': query<SshAudit>({}),
  'security.certs': query<CertificateAudit | null>({}),
  'security.score': query<SecurityScore>({}),
  'security.password_policy': query<PasswordPolicy>({}),
  'settings.validation': query<ConfigValidation>({}),
  'security.antivirus': query<SecurityProducts>({}),
  'updates.lifecycle': query<ReleaseLifecycle>({}),
  'security.vulnerabilities': query<Vulnerabilities>({}),
  'security.compliance': query<ComplianceChecklist>({}),
  'security.firewall': query<FirewallState | null>({}),
  'security.apparmor': query<AppArmorState>({}),
  'security.events': query<SecurityEvents>({}),
  'security.logins': query<SecurityLogins>({}),
  'security.overview': query<SecurityOverview>({}),
  'security.privacy': query<PrivacyState>({}),
  'security.browsers': query<BrowserProfile[]>({}),
  'security.ssh_keys': query<SshKeys>({}),
  'api.status': query<ApiStatus>({}),
  'api.keys': query<ApiKeyInfo[]>({}),
  'api.create_key': wholeArgs<ApiKeyCreated, { name: string; scopes?: string[] }>(),
  'api.revoke_key': query<{ revoked: string }, { id: string }>({ id: true }),
  'api.usage': query<ApiUsageLine[]>({}),
  'api.openapi': query<Record<string, unknown>>({}),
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


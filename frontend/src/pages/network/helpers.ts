// Pure helpers of the Network page: what a row shows and what a button sends.
import { axisLabelText } from '@/shared/chart-option';
import { formatBytes } from '@/lib/format';
import { listOf, memberOf, textOf } from '@/lib/text';
import type { ActionRequest } from '@/lib/actions.generated';
import type { DnsConfiguration, NetworkInterface, NetworkUsage, ProxySettings, SocketRow } from '@/lib/queries';

/** The word of an interface's status badge: "active" for a link that is up. */
export function linkStateWord(state: unknown): string {
  const t = textOf(state);
  if (t === '') return '';
  return t === 'UP' ? 'active' : t.toLowerCase();
}

/** The word of the NetworkManager connectivity badge. */
export function connectivityWord(connectivity: unknown): string {
  const t = textOf(connectivity);
  if (t === '') return 'unknown';
  return t === 'full' ? 'connected' : t;
}

/** Receive and send errors together; a missing count counts 0. */
export function errorCount(row: Pick<NetworkInterface, 'rx_errors' | 'tx_errors'>): number {
  return (row.rx_errors ?? 0) + (row.tx_errors ?? 0);
}

export interface DeviceToggle {
  label: 'Enable' | 'Disable';
  action: { kind: 'device_set'; iface: string; connected: boolean };
}

/** The adapter's one action: none for loopback or an interface of no known type. */
export function deviceToggle(row: unknown): DeviceToggle | null {
  const type = memberOf(row, 'type');
  if (typeof type !== 'string' || type === '' || type === 'loopback') return null;
  const iface = textOf(memberOf(row, 'name'));
  const connected = textOf(memberOf(row, 'nm_state')).startsWith('connected');
  return connected
    ? { label: 'Disable', action: { kind: 'device_set', iface, connected: false } }
    : { label: 'Enable', action: { kind: 'device_set', iface, connected: true } };
}

/** A weak signal (below 40 %) is shown in the warning colour. */
export function signalTone(signal: unknown): string {
  return typeof signal === 'number' && signal < 40 ? 'text-warning' : '';
}

/** Whether a network asks for a password: NetworkManager prints "--" for none. */
export function needsPassword(security: unknown): boolean {
  const t = textOf(security).trim();
  return t !== '' && t !== '--';
}

/** What "Connect" sends: no password for an open network or an empty box. */
export function wifiConnectAction(ssid: string, security: unknown, password: string): ActionRequest {
  return { kind: 'wifi_connect', ssid, password: needsPassword(security) && password !== '' ? password : null };
}

/** The servers of a DNS box: split at blanks and commas, empty pieces dropped. */
export function dnsServers(text: string): string[] {
  return text.split(/[\s,]+/).filter((s) => s !== '');
}

/** The "nameserver" addresses of a resolv.conf text, in order. */
export function resolvConfServers(text: unknown): string[] {
  if (typeof text !== 'string') return [];
  const out: string[] = [];
  for (const line of text.split('\n')) {
    const m = /^\s*nameserver\s+(\S+)/.exec(line);
    if (m) out.push(m[1]);
  }
  return out;
}

export interface DnsInUse {
  /** Which source answered; null when none named a server. */
  source: string | null;
  rows: { link: string; servers: string }[];
}

/**
 * The DNS servers in use from whichever source answered: resolvectl per link,
 * else systemd-resolved's upstream file, else /etc/resolv.conf.
 */
export function dnsInUse(
  data: Pick<DnsConfiguration, 'per_link'> & Partial<Pick<DnsConfiguration, 'upstream_resolv_conf' | 'stub_resolv_conf'>>,
): DnsInUse {
  const links = data.per_link
    .map((r) => ({ link: r.link, servers: r.servers.filter((x) => x !== '') }))
    .filter((r) => r.servers.length > 0);
  if (links.length > 0) return { source: 'resolvectl', rows: links.map((r) => ({ link: r.link, servers: r.servers.join(' ') })) };
  for (const [key, file] of [
    ['upstream_resolv_conf', '/run/systemd/resolve/resolv.conf'],
    ['stub_resolv_conf', '/etc/resolv.conf'],
  ] as const) {
    const servers = resolvConfServers(data[key]);
    if (servers.length > 0) return { source: file, rows: [{ link: 'All links', servers: servers.join(' ') }] };
  }
  return { source: null, rows: [] };
}

export type ProtocolFilter = 'all' | 'tcp' | 'udp' | 'listen';

export function matchesProtocol(row: Pick<SocketRow, 'proto' | 'state'>, filter: ProtocolFilter): boolean {
  const { proto, state } = row;
  switch (filter) {
    case 'tcp':
      return proto.startsWith('tcp');
    case 'udp':
      return proto.startsWith('udp');
    case 'listen':
      return state === 'LISTEN' || state === 'UNCONN';
    default:
      return true;
  }
}

/** "addr:port"; "—" when neither is known. */
export function endpoint(addr: unknown, port: unknown): string {
  const a = textOf(addr);
  const p = textOf(port);
  if (a === '' && p === '') return '—';
  return `${a}:${p}`;
}

/** "{process} ({pid})", or "—" without a process. */
export function processLabel(row: Pick<SocketRow, 'process' | 'pid'>): string {
  if (!row.process) return '—';
  return `${row.process} (${row.pid ?? '—'})`;
}

// ---- Tests tab ----

export type TestKind = 'ping' | 'trace' | 'dns' | 'conn' | 'speed';

export interface TestRun {
  kind: TestKind;
  host: string;
  stamp: number;
}

export const RECORD_TYPES = ['A', 'AAAA', 'MX', 'TXT', 'NS', 'CNAME'] as const;

/** The test host shown when the tab opens: a public host of the distribution's maker. */
export const DEFAULT_TEST_HOST = 'ubuntu.com';

/** A run started now: the click time in milliseconds is its stamp. */
export function newTestRun(kind: TestKind, host: string, now = Date.now()): TestRun {
  return { kind, host, stamp: now };
}

/** The one query of a test run; the record type is read as currently selected. */
export function testQuery(run: TestRun, recordType: string) {
  switch (run.kind) {
    case 'ping':
      return { name: 'network.ping', args: { host: run.host, count: 5, n: run.stamp } } as const;
    case 'trace':
      return { name: 'network.trace', args: { host: run.host, n: run.stamp } } as const;
    case 'dns':
      return { name: 'network.lookup', args: { host: run.host, type: recordType, n: run.stamp } } as const;
    case 'conn':
      return { name: 'network.connectivity', args: { n: run.stamp } } as const;
    case 'speed':
      return { name: 'network.speedtest', args: { n: run.stamp } } as const;
  }
}

/** A value followed by its unit, or "—" followed by the unit when it is missing. */
export function withUnit(value: unknown, unit: string, sep = ' '): string {
  const shown = value === null || value === undefined || value === '' ? '—' : textOf(value);
  return `${shown}${sep}${unit}`;
}

/** A hop's latency, or "*" for a hop that did not answer. */
export function hopLatency(ms: unknown): string {
  return typeof ms === 'number' && Number.isFinite(ms) ? `${ms} ms` : '*';
}

/** "Diagnosis" is only a notice when every check passed (the text begins with "All"). */
export function diagnosisStatus(diagnosis: unknown): 'partial' | 'error' {
  return textOf(diagnosis).startsWith('All') ? 'partial' : 'error';
}

// ---- VPN & proxy ----

/** A list joined with ", ", or "none" when it is empty or absent. */
export function joinedOrNone(list: unknown, sep = ', '): string {
  const items = listOf(list).map(textOf).filter((t) => t !== '');
  return items.length === 0 ? 'none' : items.join(sep);
}

/** A proxy [host, port] pair as "host:port"; nothing when neither is set. */
export function hostPort(pair: unknown): string | null {
  const parts = listOf(pair).map(textOf).filter((t) => t !== '');
  return parts.length === 0 ? null : parts.join(':');
}

const PROXY_MODES: Readonly<Record<string, string>> = { none: 'No proxy', manual: 'Manual', auto: 'Automatic (configuration URL)' };

/** GNOME's proxy mode in words; an unknown mode as it is. */
export function proxyModeText(mode: unknown): string | null {
  if (mode === null || mode === undefined || mode === '') return null;
  const m = textOf(mode);
  return PROXY_MODES[m] ?? m;
}

/** "none" for a setting left empty, once the mode shows GNOME's settings could be read. */
export function unsetWord(mode: unknown): string | null {
  return mode === null || mode === undefined ? null : 'none';
}

/** The environment's proxy variables as "VAR=value" joined with blanks, or "none". */
export function environmentText(list: ProxySettings['environment']): string {
  const items = list.map((e) => `${e.var}=${e.value}`);
  return items.length === 0 ? 'none' : items.join(' ');
}

// ---- Traffic ----

/** The daily bars: one category per day, bytes received and sent; no bars before the usage is read. */
export function dailyUsageOption(daily: NetworkUsage['daily'] | undefined): Record<string, unknown> {
  const rows = daily ?? [];
  const bytes = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
  return {
    legend: { top: 0 },
    grid: { top: 36 },
    tooltip: { trigger: 'axis', valueFormatter: (v: unknown) => formatBytes(v, 1) },
    xAxis: { type: 'category', data: rows.map((r) => r.day) },
    yAxis: { type: 'value', axisLabel: { formatter: (v: number) => axisLabelText(formatBytes(v, 0)) } },
    series: [
      { type: 'bar', name: 'Downloaded', data: rows.map((r) => bytes(r.rx)) },
      { type: 'bar', name: 'Uploaded', data: rows.map((r) => bytes(r.tx)) },
    ],
  };
}

/** The last points of the live series the throughput chart draws. */
export const THROUGHPUT_POINTS = 600;

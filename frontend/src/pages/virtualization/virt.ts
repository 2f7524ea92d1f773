// The Containers & VMs page's choices that depend only on data.
import { formatBytes } from '@/lib/format';
import { listOf, memberOf, textOf } from '@/lib/text';
import { tooltipRow, type TooltipEntry } from '@/shared/chart-option';

/** The stats of the running containers by id; nothing while they load or fail. */
export function statsById(stats: unknown): Map<string, Record<string, unknown>> {
  const map = new Map<string, Record<string, unknown>>();
  for (const s of listOf(stats)) {
    const id = memberOf(s, 'id');
    if (typeof id === 'string' && id !== '') map.set(id, s as Record<string, unknown>);
  }
  return map;
}

/** The number of named volumes a container mounts; empty when none. */
export function volumeCount(mounts: unknown): number | null {
  const n = listOf(mounts).filter((m) => memberOf(m, 'type') === 'volume').length;
  return n > 0 ? n : null;
}

/** "1.2 MB / 300 B", or nothing without a stats entry. */
export function netText(stat: Record<string, unknown> | undefined): string {
  if (stat === undefined) return '';
  return `${formatBytes(stat.net_rx)} / ${formatBytes(stat.net_tx)}`;
}

/** The tags of an image, or null for an untagged one. */
export function imageTags(tags: unknown): string | null {
  const list = listOf(tags)
    .map(textOf)
    .filter((t) => t !== '' && t !== '<none>:<none>');
  return list.length > 0 ? list.join(', ') : null;
}

/** The 12 characters after "sha256:". */
export function shortImageId(id: unknown): string {
  const t = textOf(id);
  return (t.startsWith('sha256:') ? t.slice(7) : t).slice(0, 12);
}

export function memoryLimit(bytes: unknown): string {
  return typeof bytes === 'number' && bytes > 0 ? formatBytes(bytes) : 'unlimited';
}

export function cpuLimit(nanoCpus: unknown): string {
  return typeof nanoCpus === 'number' && nanoCpus > 0 ? String(nanoCpus / 1e9) : 'unlimited';
}

/** The health-check badge: "ok" for healthy, the engine's word otherwise, none without a check. */
export function healthBadge(health: unknown): string | null {
  if (health === null || health === undefined || health === '') return null;
  return health === 'healthy' ? 'ok' : textOf(health);
}

export function lastCheckText(lastCheck: unknown): string {
  return textOf(memberOf(lastCheck, 'output')).slice(0, 120);
}

const SLICES = [
  ['Images', 'images'],
  ['Containers', 'containers'],
  ['Volumes', 'volumes'],
  ['Build cache', 'build_cache'],
] as const;

/** The ring of Docker's disk use; the tooltip gives the size and the share. */
export function diskRingOption(df: unknown): Record<string, unknown> {
  const data = SLICES.map(([name, key]) => {
    const v = memberOf(df, key);
    return { name, value: typeof v === 'number' && v >= 0 ? v : 0 };
  });
  return {
    tooltip: {
      trigger: 'item',
      formatter: (p: TooltipEntry & { value?: unknown; percent?: unknown }) =>
        tooltipRow(p, formatBytes(p.value), typeof p.percent === 'number' ? `${p.percent.toFixed(1)}%` : ''),
    },
    series: [{ type: 'pie', radius: ['40%', '70%'], avoidLabelOverlap: true, label: { show: false }, data }],
  };
}

export interface VmButton {
  label: string;
  op: 'shutdown' | 'reboot' | 'suspend' | 'force_off' | 'resume' | 'start';
  danger?: boolean;
}

export function vmButtons(state: unknown): VmButton[] {
  if (state === 'running') {
    return [
      { label: 'Shut down', op: 'shutdown' },
      { label: 'Reboot', op: 'reboot' },
      { label: 'Pause', op: 'suspend' },
      { label: 'Force off', op: 'force_off', danger: true },
    ];
  }
  if (state === 'paused') return [{ label: 'Resume', op: 'resume' }];
  return [{ label: 'Start', op: 'start' }];
}

/**
 * What the VMware section shows: the "not detected" note only when the reply
 * says the command is missing (null), the table for a list, nothing else while
 * the reply is not there.
 */
export function vmwareView(data: unknown): 'missing' | 'table' | 'none' {
  if (data === null || typeof data !== 'object' || !Object.prototype.hasOwnProperty.call(data, 'vmware')) return 'none';
  const v = memberOf(data, 'vmware');
  if (v === null) return 'missing';
  return Array.isArray(v) ? 'table' : 'none';
}

export function runningInside(value: unknown): string {
  const t = textOf(value);
  return t === '' ? 'bare metal' : t;
}

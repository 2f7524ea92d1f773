import type { MetricsSample, Task } from '@/lib/types';

export const envelope = <T,>(data: T, status = 'available', reason?: string) => ({
  _availability: reason === undefined ? { status } : { status, reason },
  data,
  collected_at: '2025-03-01T10:00:00+01:00',
});

export const largestFiles = envelope([
  { path: '/home/ana/Videos/holiday.mkv', size: 4294967296 },
  { path: '/home/ana/iso/ubuntu.iso', size: 6012954214 },
]);

/** A plan as action_preview answers it: low risk, nothing to type. */
export function actionPlan(title: string, over: Record<string, unknown> = {}) {
  return {
    title,
    summary: `${title}.`,
    details: [],
    warnings: [],
    risk: 'low',
    privileged: false,
    polkit: false,
    confirm_phrase: null,
    commands: [],
    recovery: null,
    undo: null,
    ...over,
  };
}

export function task(over: Partial<Task> = {}): Task {
  return {
    id: 't1',
    title: 'Restart cups.service',
    module: 'services',
    status: 'running',
    progress: null,
    stage: 'Starting',
    log: [],
    started: '2025-03-01T10:00:00+01:00',
    finished: null,
    cancellable: false,
    result: null,
    error: null,
    ...over,
  };
}

export function sample(i: number): MetricsSample {
  return {
    ts: 1_740_000_000_000 + i * 2000,
    cpu: i % 100,
    per_core: [i % 100, 5],
    mem_used: 4e9,
    mem_total: 16e9,
    swap_used: 0,
    net_rx_bps: 1200,
    net_tx_bps: 300,
    disk_read_bps: 0,
    disk_write_bps: 4096,
    cpu_temp: 48,
    load: [0.5, 0.4, 0.3],
    freq_mhz: [2400, 2401],
    gpu: [],
    battery: null,
  };
}

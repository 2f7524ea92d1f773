import type { ReactNode } from 'react';

export type TaskStatus = 'running' | 'success' | 'partial' | 'failed' | 'cancelled';

export interface AppErrorRecord {
  code: string;
  message: string;
  detail?: string;
  recovery?: string;
}

export interface Task {
  id: string;
  title: string;
  module: string;
  status: TaskStatus | string;
  progress: number | null;
  stage: string;
  log: string[];
  started: string;
  finished?: string | null;
  cancellable: boolean;
  result: ({ verification?: { status?: string; detail?: string } | null } & Record<string, unknown>) | null;
  error: AppErrorRecord | null;
}

export interface AvailabilityInfo {
  status: string;
  reason?: string;
}

export interface Envelope<T = unknown> {
  _availability: AvailabilityInfo;
  data: T;
  collected_at: string;
}

/** The live sample of the "metrics" event and of "metrics.current"; only the members the store reads are typed. */
export interface MetricsSample {
  ts?: number | string;
  cpu?: number;
  /** Per logical CPU, %; null for a core without a reading. */
  per_core?: (number | null)[];
  mem_used?: number;
  mem_total?: number;
  swap_used?: number;
  swap_total?: number;
  mem_available?: number;
  mem_cached?: number;
  mem_buffers?: number;
  psi_mem?: number | null;
  net_rx_bps?: number;
  net_tx_bps?: number;
  disk_read_bps?: number;
  disk_write_bps?: number;
  cpu_temp?: number | null;
  /** Per block device; a rate without two readings yet is null. */
  disks?: { name: string; read_bps: number | null; write_bps: number | null; util: number | null }[];
  ifaces?: { name: string; rx_bps: number | null; tx_bps: number | null; rx_total: number; tx_total: number }[];
  temps?: { chip: string; label: string; celsius: number | null; crit: number | null; max: number | null }[];
  load?: number[];
  /** Per logical CPU, MHz. */
  freq_mhz?: number[];
  /** freq_mhz from DRM cards, temp from nvidia-smi; a reading the driver does not give is null. */
  gpu?:
    | {
        card: string;
        driver: string;
        util: number | null;
        util_supported: boolean;
        vram_used: number | null;
        vram_total: number | null;
        freq_mhz?: number | null;
        temp?: number | null;
      }[]
    | null;
  battery?: { present?: boolean; status?: string; percent?: number | null; power_w?: number | null } | null;
  [key: string]: unknown;
}

export interface Note {
  id?: string;
  title?: string;
  body?: string;
  severity?: string;
  module?: string;
  [key: string]: unknown;
}

export type Prefs = Record<string, unknown> & {
  theme?: string;
  language?: string;
  refresh_secs?: number;
  font_scale?: number;
  high_contrast?: boolean;
  reduce_motion?: boolean;
};

export interface ActionRequestOptions {
  renderResult?: (result: unknown) => ReactNode;
  invalidate?: string[];
  onDone?: (task: Task) => void;
}

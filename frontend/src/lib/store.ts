import { create } from 'zustand';
import type { PageId } from './pages';
import { readLocal, writeLocal } from './storage';
import type { ActionRequest } from './actions.generated';
import type { ActionRequestOptions, MetricsSample, Prefs, Task } from './types';

export const SERIES_MAX = 900;
export const TOASTS_MAX = 5;

export interface MetricPoint {
  ts: MetricsSample['ts'] | null;
  cpu: number | null;
  mem: number | null;
  memTotal: number | null;
  swap: number | null;
  rx: number | null;
  tx: number | null;
  rd: number | null;
  wr: number | null;
  temp: number | null;
  load1: number | null;
  cores: (number | null)[] | null;
  gpu: number | null;
  freq: number | null;
  batW: number | null;
}

export type ToastVariant = 'success' | 'info' | 'warning' | 'error';

export interface ToastAction {
  label: string;
  onClick: () => void;
}

export interface ToastInput {
  /** The id of a toast to update in place; a new toast when absent or gone. */
  id?: string;
  variant?: ToastVariant;
  title: string;
  body?: string;
  duration?: number;
  action?: ToastAction;
}

export interface Toast {
  id: string;
  variant: ToastVariant;
  title: string;
  body?: string;
  duration: number;
  created: number;
  action?: ToastAction;
}

export interface PendingAction extends ActionRequestOptions {
  action: ActionRequest;
  /** New for every request: a reply meant for an earlier request is recognised by it. */
  token: number;
  /** The task "action_execute" started for this request, once its id is known. */
  taskId?: string;
}

/** What a started action asked to happen when its task ends. */
export interface TaskFollower {
  invalidate?: string[];
  onDone?: (task: Task) => void;
}

export interface UiState {
  metrics: MetricsSample | null;
  series: MetricPoint[];
  lastMetricAt: number;
  /** By id; a Map, so an id such as "constructor" is a key like any other. */
  tasks: Map<string, Task>;
  taskDrawer: boolean;
  pendingAction: PendingAction | null;
  prefs: Prefs | null;
  sidebarCollapsed: boolean;
  mobileNav: boolean;
  palette: boolean;
  page: PageId;
  /** Counts the moves to another page: the page arrived at takes the focus to its heading. */
  arrival: number;
  toasts: Toast[];
  /** By task id: the end-of-task work of actions started from the dialog, run once. */
  followers: Map<string, TaskFollower>;
}

export interface UiActions {
  pushMetrics: (sample: MetricsSample) => void;
  upsertTask: (task: Task) => void;
  setTasks: (tasks: Task[]) => void;
  /** The task table read at start; records that events brought since are newer and stay. */
  mergeTasks: (tasks: Task[]) => void;
  setTaskDrawer: (open: boolean) => void;
  requestAction: (action: ActionRequest, options?: ActionRequestOptions) => void;
  clearAction: () => void;
  /** Records the started task on the request it belongs to, if that is still the pending one. */
  attachTask: (token: number, taskId: string) => void;
  addFollower: (taskId: string, follower: TaskFollower) => void;
  /** Removes and returns the follower of a task, so it runs only once. */
  takeFollower: (taskId: string) => TaskFollower | undefined;
  setPrefs: (prefs: Prefs) => void;
  toggleSidebar: () => void;
  setMobileNav: (open: boolean) => void;
  setPalette: (open: boolean) => void;
  navigate: (page: PageId) => void;
  toast: (input: ToastInput) => string;
  dismiss: (id: string) => void;
}

export type UiStore = UiState & UiActions;

function num(v: unknown): number | null {
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
}

/** The mean CPU frequency, as the program's points have it (whole MHz). */
function meanFreq(v: unknown): number | null {
  if (!Array.isArray(v) || v.length === 0) return null;
  const sum = v.reduce((a: number, f) => a + (num(f) ?? 0), 0);
  return Math.floor(sum / v.length);
}

export function metricPoint(s: MetricsSample): MetricPoint {
  const gpu = Array.isArray(s.gpu) && s.gpu.length > 0 ? num(s.gpu[0]?.util) : null;
  return {
    ts: s.ts ?? null,
    cpu: num(s.cpu),
    mem: num(s.mem_used),
    memTotal: num(s.mem_total),
    swap: num(s.swap_used),
    rx: num(s.net_rx_bps),
    tx: num(s.net_tx_bps),
    rd: num(s.disk_read_bps),
    wr: num(s.disk_write_bps),
    temp: num(s.cpu_temp),
    load1: Array.isArray(s.load) ? num(s.load[0]) : null,
    cores: Array.isArray(s.per_core) ? s.per_core : null,
    gpu,
    freq: meanFreq(s.freq_mhz),
    batW: s.battery ? num(s.battery.power_w) : null,
  };
}

export function toastDuration(variant: ToastVariant | undefined, duration: unknown): number {
  if (typeof duration === 'number' && Number.isFinite(duration) && duration > 0) return duration;
  return variant === 'error' ? 9000 : 5000;
}

let requestCounter = 0;

function newToastId(): string {
  return Math.random().toString(36).slice(2) || Date.now().toString(36);
}

export function initialUiState(): UiState {
  return {
    metrics: null,
    series: [],
    lastMetricAt: 0,
    tasks: new Map(),
    taskDrawer: false,
    pendingAction: null,
    prefs: null,
    sidebarCollapsed: readLocal('zorq.sidebar') === '1',
    mobileNav: false,
    palette: false,
    page: 'dashboard',
    arrival: 0,
    toasts: [],
    followers: new Map(),
  };
}

export const useUiStore = create<UiStore>()((set, get) => ({
  ...initialUiState(),

  pushMetrics: (sample) =>
    set((s) => {
      const kept = s.series.length >= SERIES_MAX ? s.series.slice(s.series.length - SERIES_MAX + 1) : s.series;
      return { metrics: sample, series: [...kept, metricPoint(sample)], lastMetricAt: Date.now() };
    }),

  upsertTask: (task) => set((s) => ({ tasks: new Map(s.tasks).set(task.id, task) })),

  setTasks: (tasks) => set({ tasks: new Map(tasks.map((t) => [t.id, t])) }),

  mergeTasks: (tasks) =>
    set((s) => {
      const merged = new Map(tasks.map((t) => [t.id, t]));
      for (const [id, t] of s.tasks) merged.set(id, t);
      return { tasks: merged };
    }),

  setTaskDrawer: (open) => set({ taskDrawer: open }),

  requestAction: (action, options = {}) =>
    set({
      pendingAction: {
        renderResult: options.renderResult,
        invalidate: options.invalidate,
        onDone: options.onDone,
        action,
        token: ++requestCounter,
      },
    }),

  clearAction: () => set({ pendingAction: null }),

  attachTask: (token, taskId) =>
    set((s) => (s.pendingAction?.token === token ? { pendingAction: { ...s.pendingAction, taskId } } : s)),

  addFollower: (taskId, follower) => set((s) => ({ followers: new Map(s.followers).set(taskId, follower) })),

  takeFollower: (taskId) => {
    const follower = get().followers.get(taskId);
    if (follower) {
      const rest = new Map(get().followers);
      rest.delete(taskId);
      set({ followers: rest });
    }
    return follower;
  },

  setPrefs: (prefs) => set({ prefs }),

  toggleSidebar: () => {
    const collapsed = !get().sidebarCollapsed;
    set({ sidebarCollapsed: collapsed });
    writeLocal('zorq.sidebar', collapsed ? '1' : '0');
  },

  setMobileNav: (open) => set({ mobileNav: open }),

  setPalette: (open) => set({ palette: open }),

  navigate: (page) => {
    set((s) => (s.page === page ? { page } : { page, arrival: s.arrival + 1 }));
    writeLocal('zorq.page', page);
  },

  toast: (input) => {
    // A caller passing variant: undefined still gets the "info" default.
    const variant = input.variant ?? 'info';
    const record: Toast = {
      ...input,
      id: input.id ?? newToastId(),
      variant,
      duration: toastDuration(variant, input.duration),
      created: Date.now(),
    };
    set((s) => {
      const at = input.id === undefined ? -1 : s.toasts.findIndex((t) => t.id === input.id);
      if (at >= 0) return { toasts: s.toasts.map((t, i) => (i === at ? record : t)) };
      return { toasts: [...s.toasts.slice(-(TOASTS_MAX - 1)), record] };
    });
    return record.id;
  },

  dismiss: (id) =>
    set((s) => (s.toasts.some((t) => t.id === id) ? { toasts: s.toasts.filter((t) => t.id !== id) } : s)),
}));

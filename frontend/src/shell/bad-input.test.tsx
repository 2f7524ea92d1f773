// Replies, plans, task records, toasts and events are outside input, and the
// overlays sit outside any page's error boundary: mutated fixtures must never
// make them throw. The seed of a failing run is in the test's name.
import { describe, expect, it, vi } from 'vitest';
import { act, cleanup } from '@testing-library/react';
import { QueryView } from '@/components/query-view';
import { connectEventBridge } from '@/lib/events';
import { useModuleQuery } from '@/lib/query';
import { readLocal } from '@/lib/storage';
import { initialUiState, useUiStore } from '@/lib/store';
import { envelope, sample, task } from '@/test/fixtures';
import { installMockBridge } from '@/test/mockBridge';
import { flush, renderWithClient } from '@/test/render';
import { ActionDialog } from './ActionDialog';
import { Header } from './Header';
import { readFolded } from './Sidebar';
import { TaskDrawer } from './TaskDrawer';
import { ToastStack } from './ToastStack';

/** A small seeded generator (mulberry32), so a failure can be replayed. */
function generator(seed: number) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const HUGE_LOG = Array.from({ length: 20_000 }, (_, i) => `log line ${i}`);
const ODD: unknown[] = [
  null,
  undefined,
  0,
  -1,
  250,
  NaN,
  Infinity,
  '',
  'x',
  '<img src=x onerror=alert(1)>',
  'constructor',
  '__proto__',
  true,
  false,
  [],
  [1, 'a', null, { b: 2 }],
  {},
  { message: 42, code: {} },
  'running',
  'exploded',
  'x'.repeat(50_000),
  HUGE_LOG,
];

function mutate(value: unknown, r: () => number, depth = 0): unknown {
  const roll = r();
  if (depth > 0 && roll < 0.12) return ODD[Math.floor(r() * ODD.length)];
  if (Array.isArray(value)) return value.map((v) => mutate(v, r, depth + 1));
  if (value !== null && typeof value === 'object') {
    const out: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(value)) {
      const p = r();
      if (p < 0.1) continue; // a missing member
      out[k] = p < 0.3 ? ODD[Math.floor(r() * ODD.length)] : mutate(v, r, depth + 1);
    }
    if (r() < 0.1) out.extra = ODD[Math.floor(r() * ODD.length)];
    return out;
  }
  return value;
}

const PLAN = {
  title: 'Restart cups.service',
  summary: 'Stops and starts it.',
  details: ['one', 'two'],
  warnings: ['careful'],
  risk: 'medium',
  privileged: true,
  polkit: true,
  confirm_phrase: 'RESTART',
  commands: ['systemctl restart cups.service'],
  recovery: 'Start it again',
  undo: 'Nothing to undo',
};

const TASK = task({
  status: 'running',
  progress: 40,
  log: ['a', 'b'],
  cancellable: true,
  result: { output: { data: 'x' }, verification: { status: 'verified', detail: 'ok' } },
  error: { code: 'command_failed', message: 'exit 1', recovery: 'retry' },
});

const REPLY = envelope({ rows: [1, 2], name: 'x' }, 'partial', 'Some folders were skipped');

function Probe() {
  const q = useModuleQuery('app.capabilities');
  return <QueryView q={q}>{(d) => <p>{Object.keys((d ?? {}) as object).length} keys</p>}</QueryView>;
}

const SEEDS = Array.from({ length: 40 }, (_, i) => 1000 + i * 7919);

describe('outside input never breaks the overlays', () => {
  it.each(SEEDS)('seed %i', async (seed) => {
    const r = generator(seed);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    useUiStore.setState(initialUiState());
    const plan = mutate(PLAN, r);
    const tasks = Array.from({ length: 3 }, (_, i) => mutate({ ...TASK, id: `t${i}`, status: i === 0 ? 'running' : TASK.status }, r));
    const bridge = installMockBridge({
      commands: { action_preview: plan, action_execute: mutate('t0', r), tasks_list: mutate(tasks, r) },
      queries: { 'app.capabilities': mutate(REPLY, r), 'alerts.list': mutate(envelope({ unread: 3, notifications: [] }), r) },
    });
    const view = renderWithClient(
      <>
        <Probe />
        <Header theme="dark" setTheme={() => {}} />
        <TaskDrawer />
        <ToastStack />
        <ActionDialog />
      </>,
    );
    const disconnect = connectEventBridge(view.client);
    await act(async () => {
      await flush();
      useUiStore.getState().requestAction({ kind: 'service', unit: 'cups.service', op: 'restart' });
      useUiStore.getState().setTaskDrawer(true);
      await flush();
    });
    await act(async () => {
      for (const t of tasks) bridge.emit('task', t);
      for (const t of tasks) bridge.emit('task', mutate(t, r));
      bridge.emit('metrics', mutate(sample(3), r));
      bridge.emit('alert', mutate({ title: 'Disk almost full', body: 'sda1', severity: 'critical', module: 'storage' }, r));
      // The dialog follows one of the mutated tasks.
      const pending = useUiStore.getState().pendingAction;
      if (pending) useUiStore.getState().attachTask(pending.token, 't0');
      useUiStore.setState((s) => ({ toasts: [...s.toasts, mutate({ id: 'z', variant: 'error', title: 'T', body: 'B', duration: 5000, created: 0 }, r) as never] }));
      await flush();
    });
    expect(document.body).toBeTruthy();
    disconnect();
    cleanup();
  });
});

describe('local storage', () => {
  it.each<[string, string]>([
    ['zorq.navClosed', '[1, null, {"a": 2}]'],
    ['zorq.navClosed', 'null'],
    ['zorq.sidebar', '{broken'],
    ['zorq.page', '{"page":"storage"}'],
  ])('a corrupt %s value gives the default', (key, raw) => {
    localStorage.setItem(key, raw);
    expect(readLocal(key)).toBe(raw);
    expect(readFolded()).toEqual([]);
    expect(initialUiState()).toMatchObject({ sidebarCollapsed: false, page: 'dashboard' });
  });
});

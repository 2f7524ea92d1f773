import { afterEach, describe, expect, it, vi } from 'vitest';
import { initialUiState, metricPoint, SERIES_MAX, useUiStore } from './store';
import { sample } from '@/test/fixtures';

const store = () => useUiStore.getState();

describe('metrics series', () => {
  it('the 901st sample drops the oldest point and the series never exceeds 900', () => {
    for (let i = 0; i < SERIES_MAX; i++) store().pushMetrics(sample(i));
    expect(store().series).toHaveLength(900);
    expect(store().series[0].ts).toBe(sample(0).ts);

    const before = store().series;
    store().pushMetrics(sample(900));
    expect(store().series).toHaveLength(900);
    expect(store().series[0].ts).toBe(sample(1).ts);
    expect(store().series[899].ts).toBe(sample(900).ts);
    expect(store().metrics).toEqual(sample(900));
    expect(store().lastMetricAt).toBeGreaterThan(0);
    // a new array every time, so selectors see the change
    expect(store().series).not.toBe(before);
    expect(before).toHaveLength(900);
  });

  it('maps a sample to a point, with null for missing GPU and battery', () => {
    const s = { ...sample(3), gpu: [{ card: 'card0', driver: 'amdgpu', util: 37, util_supported: true, vram_used: null, vram_total: null }], battery: { power_w: 8.5 } };
    expect(metricPoint(s)).toEqual({
      ts: s.ts,
      cpu: 3,
      mem: 4e9,
      memTotal: 16e9,
      swap: 0,
      rx: 1200,
      tx: 300,
      rd: 0,
      wr: 4096,
      temp: 48,
      load1: 0.5,
      cores: [3, 5],
      gpu: 37,
      freq: 2400,
      batW: 8.5,
    });
    expect(metricPoint(sample(1))).toMatchObject({ gpu: null, batW: null });
    expect(metricPoint({})).toMatchObject({ cpu: null, load1: null, cores: null, gpu: null, batW: null, freq: null });
  });
});

describe('toasts', () => {
  it('a sixth toast evicts the oldest', () => {
    for (let i = 1; i <= 6; i++) store().toast({ title: `t${i}` });
    expect(store().toasts.map((t) => t.title)).toEqual(['t2', 't3', 't4', 't5', 't6']);
  });

  it.each<[string, object, string, number]>([
    ['an error without duration', { variant: 'error' }, 'error', 9000],
    ['a notice without variant', {}, 'info', 5000],
    ['an explicit undefined variant', { variant: undefined }, 'info', 5000],
    ['a success', { variant: 'success' }, 'success', 5000],
    ['a given duration', { variant: 'error', duration: 3500 }, 'error', 3500],
    ['a zero duration', { variant: 'warning', duration: 0 }, 'warning', 5000],
  ])('%s', (_label, input, variant, duration) => {
    const id = store().toast({ title: 'x', ...input });
    const t = store().toasts.find((x) => x.id === id)!;
    expect(t).toMatchObject({ variant, duration, title: 'x' });
    expect(t.id).toMatch(/^[0-9a-z]+$/);
    expect(t.created).toBeGreaterThan(0);
  });

  it('updates a toast in place by its id; an id no longer held adds a new one', () => {
    store().toast({ title: 'first' });
    const id = store().toast({ title: 'Copying 10%', variant: 'info' });
    store().toast({ title: 'last' });
    expect(store().toast({ id, title: 'Copying 60%', variant: 'success' })).toBe(id);
    expect(store().toasts.map((t) => t.title)).toEqual(['first', 'Copying 60%', 'last']);
    expect(store().toasts[1]).toMatchObject({ id, variant: 'success', duration: 5000 });
    store().dismiss(id);
    store().toast({ id, title: 'again' });
    expect(store().toasts.map((t) => t.title)).toEqual(['first', 'last', 'again']);
  });

  it('dismisses by id and ignores an unknown id', () => {
    const a = store().toast({ title: 'a' });
    store().toast({ title: 'b' });
    const before = store().toasts;
    store().dismiss('nope');
    expect(store().toasts).toBe(before);
    store().dismiss(a);
    expect(store().toasts.map((t) => t.title)).toEqual(['b']);
  });
});

describe('tasks', () => {
  it('upserts by id and replaces the whole map', () => {
    store().upsertTask({ id: 'a', status: 'running' } as never);
    store().upsertTask({ id: 'a', status: 'success' } as never);
    store().upsertTask({ id: 'b', status: 'running' } as never);
    expect([...store().tasks.keys()]).toEqual(['a', 'b']);
    expect(store().tasks.get('a')?.status).toBe('success');
    store().setTasks([{ id: 'c' } as never]);
    expect([...store().tasks.keys()]).toEqual(['c']);
  });

  it('takes ids named like object members as plain keys', () => {
    expect(store().tasks.has('constructor')).toBe(false);
    store().upsertTask({ id: 'constructor', status: 'running' } as never);
    store().upsertTask({ id: '__proto__', status: 'running' } as never);
    expect([...store().tasks.keys()]).toEqual(['constructor', '__proto__']);
  });

  it('merges the start-up table under the records that events brought since', () => {
    store().upsertTask({ id: 'a', status: 'success' } as never);
    store().mergeTasks([{ id: 'a', status: 'running' } as never, { id: 'old', status: 'failed' } as never]);
    expect(store().tasks.get('a')?.status).toBe('success');
    expect(store().tasks.get('old')?.status).toBe('failed');
  });

  it('holds and clears the pending action, each request with a new token', () => {
    const onDone = vi.fn();
    store().requestAction({ kind: 'service', unit: 'cups.service', op: 'restart' }, { invalidate: ['services.list'], onDone });
    const first = store().pendingAction!;
    expect(first).toMatchObject({ action: { kind: 'service', unit: 'cups.service', op: 'restart' }, invalidate: ['services.list'], onDone });
    store().requestAction({ kind: 'service', unit: 'cups.service', op: 'restart' });
    const second = store().pendingAction!;
    expect(second.token).not.toBe(first.token);
    expect(second.invalidate).toBeUndefined();

    // A task id for an earlier request is not put on the newer one.
    store().attachTask(first.token, 't-old');
    expect(store().pendingAction?.taskId).toBeUndefined();
    store().attachTask(second.token, 't-new');
    expect(store().pendingAction?.taskId).toBe('t-new');
    store().clearAction();
    expect(store().pendingAction).toBeNull();
  });
});

describe('local storage', () => {
  afterEach(() => vi.restoreAllMocks());

  it('toggling an expanded sidebar twice leaves "zorq.sidebar" at "0"', () => {
    expect(store().sidebarCollapsed).toBe(false);
    store().toggleSidebar();
    expect(localStorage.getItem('zorq.sidebar')).toBe('1');
    expect(store().sidebarCollapsed).toBe(true);
    store().toggleSidebar();
    expect(localStorage.getItem('zorq.sidebar')).toBe('0');
    expect(store().sidebarCollapsed).toBe(false);
  });

  it('reads the collapsed sidebar at start and writes the page on navigate', () => {
    localStorage.setItem('zorq.sidebar', '1');
    expect(initialUiState().sidebarCollapsed).toBe(true);
    localStorage.setItem('zorq.sidebar', 'yes');
    expect(initialUiState().sidebarCollapsed).toBe(false);
    store().navigate('storage');
    expect(store().page).toBe('storage');
    expect(localStorage.getItem('zorq.page')).toBe('storage');
  });

  it('works with a disabled storage', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    expect(initialUiState().sidebarCollapsed).toBe(false);
    expect(() => store().toggleSidebar()).not.toThrow();
    expect(store().sidebarCollapsed).toBe(true);
    expect(() => store().navigate('logs')).not.toThrow();
    expect(store().page).toBe('logs');
  });
});

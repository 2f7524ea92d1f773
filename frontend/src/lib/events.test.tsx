import { afterEach, describe, expect, it, vi } from 'vitest';
import { render } from '@testing-library/react';
import { QueryClientProvider } from '@tanstack/react-query';
import { connectEventBridge, EventBridge } from './events';
import { createQueryClient } from './query';
import { useUiStore } from './store';
import { sample, task } from '@/test/fixtures';
import { installMockBridge, Reject, type MockBridge } from '@/test/mockBridge';

const store = () => useUiStore.getState();
const flush = () => new Promise((r) => setTimeout(r, 0));

describe('event bridge', () => {
  let bridge: MockBridge;
  let client: ReturnType<typeof createQueryClient>;
  let disconnect: () => void;

  async function connect(tasks: unknown = []) {
    bridge = installMockBridge({ commands: { tasks_list: tasks } });
    client = createQueryClient();
    vi.spyOn(client, 'invalidateQueries');
    disconnect = connectEventBridge(client);
    await flush();
  }

  afterEach(() => disconnect?.());

  it('loads the task table without toasts and subscribes to the four events', async () => {
    await connect([task({ id: 'old', status: 'success' }), task({ id: 'live' })]);
    expect([...store().tasks.keys()]).toEqual(['old', 'live']);
    expect(store().toasts).toEqual([]);
    for (const e of ['metrics', 'task', 'alert', 'alerts_changed', 'updates_counted']) expect(bridge.listenerCount(e)).toBe(1);
  });

  it('feeds metrics into the store', async () => {
    await connect();
    bridge.emit('metrics', sample(1));
    expect(store().series).toHaveLength(1);
    expect(store().metrics).toEqual(sample(1));
  });

  it('announces a task once when it starts and once when it ends', async () => {
    await connect();
    bridge.emit('task', task());
    bridge.emit('task', task({ progress: 40, stage: 'Restarting' }));
    bridge.emit('task', task({ status: 'running', log: ['line'] }));
    expect(store().toasts).toHaveLength(1);
    const started = store().toasts[0];
    expect(started).toMatchObject({
      variant: 'info',
      title: 'Started: Restart cups.service',
      body: 'Running in the background — follow progress in Tasks.',
      duration: 3500,
    });
    expect(started.action?.label).toBe('Open tasks');
    started.action!.onClick();
    expect(store().taskDrawer).toBe(true);

    bridge.emit('task', task({ status: 'success', result: { verification: { status: 'ok', detail: 'cups is active' } } }));
    bridge.emit('task', task({ status: 'success' }));
    expect(store().toasts).toHaveLength(2);
    expect(store().toasts[1]).toMatchObject({ variant: 'success', title: 'Completed: Restart cups.service', body: 'cups is active', duration: 5000 });
    // every cache entry is marked stale once, for the finishing event only
    expect(client.invalidateQueries).toHaveBeenCalledTimes(1);
    expect(client.invalidateQueries).toHaveBeenCalledWith();
  });

  it('announces the end once when a progress step arrives after the finish', async () => {
    await connect();
    bridge.emit('task', task());
    bridge.emit('task', task({ status: 'success' }));
    bridge.emit('task', task({ progress: 90, stage: 'Verifying' }));
    bridge.emit('task', task({ status: 'success' }));
    expect(store().toasts.map((t) => t.title)).toEqual(['Started: Restart cups.service', 'Completed: Restart cups.service']);
    expect(store().tasks.get(task().id)?.status).toBe('success');
  });

  it('gives no toast to a task first seen finished', async () => {
    await connect();
    bridge.emit('task', task({ id: 'quick', status: 'success' }));
    expect(store().tasks.get('quick')?.status).toBe('success');
    expect(store().toasts).toEqual([]);
    expect(client.invalidateQueries).not.toHaveBeenCalled();
  });

  it('gives no toast when a task from the table finishes after it was already finished', async () => {
    await connect([task({ status: 'failed' })]);
    bridge.emit('task', task({ status: 'failed' }));
    expect(store().toasts).toEqual([]);
  });

  it.each<[string, object, object]>([
    [
      'partial',
      { status: 'partial', result: { verification: { status: 'failed', detail: 'still inactive' } } },
      { variant: 'warning', title: 'Completed — verification failed: Restart cups.service', body: 'still inactive' },
    ],
    [
      'failed with a recovery hint',
      { status: 'failed', error: { code: 'command_failed', message: 'exit 1', recovery: 'Check the unit' } },
      { variant: 'error', title: 'Failed: Restart cups.service', body: 'exit 1\nHow to fix: Check the unit', duration: 9000 },
    ],
    ['cancelled', { status: 'cancelled' }, { variant: 'info', title: 'Cancelled: Restart cups.service', body: undefined }],
    ['an unknown status', { status: 'exploded' }, { variant: 'info', title: 'exploded: Restart cups.service' }],
    ['a status named like an object member', { status: 'constructor' }, { variant: 'info', title: 'constructor: Restart cups.service' }],
  ])('finishes a task as %s', async (_label, end, toast) => {
    await connect([task()]);
    bridge.emit('task', task(end));
    expect(store().toasts).toHaveLength(1);
    expect(store().toasts[0]).toMatchObject(toast);
  });

  it.each<[string, object, object, string]>([
    ['a storage alert', { title: 'Disk almost full', body: '/ at 95 %', severity: 'critical', module: 'storage' }, { variant: 'error', duration: 12000, body: '/ at 95 %' }, 'Open'],
    ['a system alert', { title: 'Reboot needed', severity: 'warning', module: 'system', body: '' }, { variant: 'warning', duration: 7000, body: undefined }, 'View alerts'],
    ['an odd severity', { title: 'Hello', severity: 'loud' }, { variant: 'info', duration: 7000 }, 'View alerts'],
    ['a severity named like an object member', { title: 'Hello', severity: 'toString' }, { variant: 'info', duration: 7000 }, 'View alerts'],
  ])('turns %s into a toast', async (_label, note, toast, label) => {
    await connect();
    bridge.emit('alert', note);
    expect(client.invalidateQueries).toHaveBeenCalledWith({ queryKey: ['alerts.list'] });
    expect(client.invalidateQueries).toHaveBeenCalledWith({ queryKey: ['system.overview'] });
    const t = store().toasts[0];
    expect(t).toMatchObject({ title: (note as { title: string }).title, ...toast });
    expect(t.action?.label).toBe(label);
    t.action!.onClick();
    expect(store().page).toBe(label === 'Open' ? 'storage' : 'alerts');
  });

  it("leaves the toast to a running task of the alert's module, and to nothing else", async () => {
    await connect();
    bridge.emit('task', task({ id: 'fin', module: 'storage', status: 'success' }));
    bridge.emit('task', task()); // module "services", running
    bridge.emit('alert', { title: 'Operation failed: Restart cups.service', severity: 'warning', module: 'services' });
    bridge.emit('alert', { title: 'Disk almost full', severity: 'critical', module: 'storage' });
    bridge.emit('alert', { title: 'Reboot needed', severity: 'warning' });
    bridge.emit('task', task({ status: 'failed' }));
    bridge.emit('alert', { title: 'cups stopped', severity: 'warning', module: 'services' });
    expect(store().toasts.map((t) => t.title)).toEqual([
      'Started: Restart cups.service',
      'Disk almost full',
      'Reboot needed',
      'Failed: Restart cups.service',
      'cups stopped',
    ]);
    // the alert lists are asked again all the same
    expect(vi.mocked(client.invalidateQueries).mock.calls.filter(([f]) => f?.queryKey?.[0] === 'alerts.list')).toHaveLength(4);
  });

  it('only refreshes for an alert without title and for alerts_changed', async () => {
    await connect();
    bridge.emit('alert', { severity: 'info' });
    bridge.emit('alerts_changed', { unread: 2 });
    expect(store().toasts).toEqual([]);
    expect(client.invalidateQueries).toHaveBeenCalledTimes(4);
  });

  it('asks for the update counts again once the background check has taken them', async () => {
    await connect();
    bridge.emit('updates_counted', {});
    const asked = vi.mocked(client.invalidateQueries).mock.calls.map((c) => (c[0] as { queryKey: unknown[] }).queryKey[0]);
    expect(asked).toEqual(['updates.summary', 'system.summary', 'security.score']);
  });

  it('keeps what events brought before the task table arrived', async () => {
    let answer: (tasks: unknown) => void = () => {};
    bridge = installMockBridge({ commands: { tasks_list: () => new Promise((ok) => (answer = ok)) } });
    client = createQueryClient();
    disconnect = connectEventBridge(client);
    await flush();
    // The table was asked for only once the listeners were attached.
    expect(bridge.listenerCount('task')).toBe(1);
    bridge.emit('task', task({ id: 'fresh', status: 'running' }));
    bridge.emit('task', task({ id: 'fresh', status: 'success' }));
    answer([task({ id: 'fresh', status: 'running' }), task({ id: 'older', status: 'failed' })]);
    await flush();
    expect(store().tasks.get('fresh')?.status).toBe('success');
    expect(store().tasks.get('older')?.status).toBe('failed');
  });

  it('announces a task whose id is named like an object member', async () => {
    await connect();
    bridge.emit('task', task({ id: 'constructor' }));
    expect(store().toasts.map((t) => t.title)).toEqual(['Started: Restart cups.service']);
  });

  it('keeps going when the task table cannot be read', async () => {
    bridge = installMockBridge({ commands: { tasks_list: new Reject({ code: 'internal', message: 'x' }) } });
    disconnect = connectEventBridge(createQueryClient());
    await flush();
    expect(store().tasks.size).toBe(0);
    expect(bridge.listenerCount('task')).toBe(1);
  });

  it('removes subscriptions that resolve after unmount', async () => {
    bridge = installMockBridge();
    const { unmount } = render(
      <QueryClientProvider client={createQueryClient()}>
        <EventBridge />
      </QueryClientProvider>,
    );
    unmount(); // before the subscribe promises resolved
    await flush();
    for (const e of ['metrics', 'task', 'alert', 'alerts_changed', 'updates_counted']) expect(bridge.listenerCount(e)).toBe(0);
    bridge.emit('task', task());
    expect(store().toasts).toEqual([]);
  });

  it('does nothing outside the desktop', async () => {
    disconnect = connectEventBridge(createQueryClient());
    await flush();
    expect(store().tasks.size).toBe(0);
  });
});

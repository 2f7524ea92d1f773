import { useEffect } from 'react';
import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { listenEvent, listTasks } from './bridge';
import { isPageId, type PageId } from './pages';
import { useUiStore, type ToastVariant } from './store';
import type { MetricsSample, Note, Task } from './types';

type Store = typeof useUiStore;

const FINISHED: Record<string, [ToastVariant, string]> = {
  success: ['success', 'Completed'],
  partial: ['warning', 'Completed — verification failed'],
  cancelled: ['info', 'Cancelled'],
  failed: ['error', 'Failed'],
};

const SEVERITY: Record<string, ToastVariant> = { critical: 'error', warning: 'warning', info: 'info' };

function finishedBody(task: Task): string | undefined {
  const detail = task.result?.verification?.detail;
  if (detail) return detail;
  const lines: string[] = [];
  if (task.error?.message) lines.push(task.error.message);
  if (task.error?.recovery) lines.push(`How to fix: ${task.error.recovery}`);
  return lines.length ? lines.join('\n') : undefined;
}

export function handleTaskEvent(task: Task, client: QueryClient, store: Store = useUiStore): void {
  if (!task || typeof task.id !== 'string') return;
  const s = store.getState();
  const before = s.tasks.get(task.id);
  s.upsertTask(task);
  if (!before) {
    // A task first seen already finished ran between two events: no toast.
    if (task.status === 'running') {
      s.toast({
        variant: 'info',
        title: `Started: ${task.title}`,
        body: 'Running in the background — follow progress in Tasks.',
        duration: 3500,
        action: { label: 'Open tasks', onClick: () => store.getState().setTaskDrawer(true) },
      });
    }
    return;
  }
  if (before.status === 'running' && task.status !== 'running') {
    const [variant, word]: [ToastVariant, string] = Object.hasOwn(FINISHED, task.status)
      ? FINISHED[task.status]
      : ['info', String(task.status)];
    s.toast({ variant, title: `${word}: ${task.title}`, body: finishedBody(task) });
    void client.invalidateQueries();
  }
}

// The queries an alert changes. system.overview is not answered yet, so it
// is not in the query registry; the cache is asked by key directly.
const ALERT_QUERIES = ['alerts.list', 'system.overview'] as const;

function refreshAlerts(client: QueryClient): void {
  for (const name of ALERT_QUERIES) void client.invalidateQueries({ queryKey: [name] });
}

export function handleAlertEvent(note: Note | null | undefined, client: QueryClient, store: Store = useUiStore): void {
  refreshAlerts(client);
  if (!note || !note.title) return;
  const target: PageId = isPageId(note.module) ? note.module : 'alerts';
  const critical = note.severity === 'critical';
  store.getState().toast({
    variant: Object.hasOwn(SEVERITY, String(note.severity)) ? SEVERITY[String(note.severity)] : 'info',
    title: String(note.title),
    body: note.body ? String(note.body) : undefined,
    duration: critical ? 12_000 : 7_000,
    action: {
      label: target === 'alerts' ? 'View alerts' : 'Open',
      onClick: () => store.getState().navigate(target),
    },
  });
}

/**
 * Connects the store to the program's events. Returns the disconnect
 * function; a subscription still pending at that time is removed as soon
 * as it resolves. The task table is read once the listeners are attached,
 * and merged under what events brought meanwhile, so no change is lost.
 */
export function connectEventBridge(client: QueryClient, store: Store = useUiStore): () => void {
  let closed = false;
  const offs: (() => void)[] = [];

  const subscribe = <T,>(event: string, handler: (payload: T) => void): Promise<void> =>
    listenEvent<T>(event, (payload) => {
      if (!closed) handler(payload);
    }).then(
      (off) => {
        if (closed) off();
        else offs.push(off);
      },
      () => {},
    );

  const attached = [
    subscribe<MetricsSample>('metrics', (p) => {
      if (p && typeof p === 'object') store.getState().pushMetrics(p);
    }),
    subscribe<Task>('task', (p) => handleTaskEvent(p, client, store)),
    subscribe<Note>('alert', (p) => handleAlertEvent(p, client, store)),
    subscribe('alerts_changed', () => refreshAlerts(client)),
  ];

  void Promise.all(attached)
    .then(() => (closed ? undefined : listTasks()))
    .then(
      (tasks) => {
        if (!closed && Array.isArray(tasks)) store.getState().mergeTasks(tasks);
      },
      () => {},
    );

  return () => {
    closed = true;
    offs.splice(0).forEach((off) => off());
  };
}

/** The shell's start-up hook: mounted once, renders nothing. */
export function EventBridge(): null {
  const client = useQueryClient();
  useEffect(() => connectEventBridge(client), [client]);
  return null;
}

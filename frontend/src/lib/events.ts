import { useEffect } from 'react';
import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { runFollower } from './action-flow';
import type { DownloadEvent } from './download';
import { listenEvent, listTasks } from './bridge';
import { isPageId, type PageId } from './pages';
import type { QueryName } from './queries';
import { invalidateQuery } from './query';
import { useUiStore, type ToastVariant } from './store';
import { memberOf, textOf, textOrUndefined } from './text';
import type { MetricsSample, Note, Task } from './types';

type Store = typeof useUiStore;

const FINISHED: Record<string, [ToastVariant, string]> = {
  success: ['success', 'Completed'],
  partial: ['warning', 'Completed — verification failed'],
  cancelled: ['info', 'Cancelled'],
  failed: ['error', 'Failed'],
};

const SEVERITY: Record<string, ToastVariant> = { critical: 'error', warning: 'warning', info: 'info' };

/**
 * The look of a finished task. A backup that stands while its old points
 * could not be removed is a warning; the verification detail says why.
 * The retention is in the result itself, or in its output for an action.
 */
function finishedLook(task: Task): [ToastVariant, string] {
  const status = textOf(task.status);
  const retention = memberOf(task.result, 'retention') ?? memberOf(memberOf(task.result, 'output'), 'retention');
  if (status === 'success' && memberOf(retention, 'status') === 'failed') return ['warning', 'Completed with a warning'];
  return Object.hasOwn(FINISHED, status) ? FINISHED[status] : ['info', status];
}

// Task records are outside input: every member is read defensively.
function finishedBody(task: Task): string | undefined {
  const detail = textOrUndefined(memberOf(memberOf(task.result, 'verification'), 'detail'));
  if (detail) return detail;
  const lines: string[] = [];
  const message = textOrUndefined(memberOf(task.error, 'message'));
  const recovery = textOrUndefined(memberOf(task.error, 'recovery'));
  if (message) lines.push(message);
  if (recovery) lines.push(`How to fix: ${recovery}`);
  return lines.length ? lines.join('\n') : undefined;
}

/** "Open tasks": a dialog following a started task steps aside first, so the drawer is not hidden under it. */
export function openTasks(store: Store = useUiStore): void {
  const s = store.getState();
  if (s.pendingAction?.taskId !== undefined) s.clearAction();
  s.setTaskDrawer(true);
}

export function handleTaskEvent(task: Task, client: QueryClient, store: Store = useUiStore): void {
  if (!task || typeof task !== 'object' || typeof task.id !== 'string') return;
  const s = store.getState();
  const before = s.tasks.get(task.id);
  // A finished task is final: a "running" record of it that arrives after its
  // end (a progress step told after the finish) is stale, and taking it would
  // show the task running again and announce its end a second time.
  if (before && before.status !== 'running' && task.status === 'running') return;
  s.upsertTask(task);
  // The end-of-task work of an action started from the dialog, before the
  // refresh below, so it marks and the refresh fetches.
  runFollower(task, client, store);
  const title = textOf(task.title);
  if (!before) {
    // A task first seen already finished ran between two events: no toast.
    if (task.status === 'running') {
      s.toast({
        variant: 'info',
        title: `Started: ${title}`,
        body: 'Running in the background — follow progress in Tasks.',
        duration: 3500,
        action: { label: 'Open tasks', onClick: () => openTasks(store) },
      });
    }
    return;
  }
  if (before.status === 'running' && task.status !== 'running') {
    const [variant, word] = finishedLook(task);
    s.toast({ variant, title: `${word}: ${title}`, body: finishedBody(task) });
    void client.invalidateQueries();
  }
}

// The queries an alert changes.
const ALERT_QUERIES = ['alerts.list', 'system.overview'] as const satisfies readonly QueryName[];

function refreshAlerts(client: QueryClient): void {
  for (const name of ALERT_QUERIES) void invalidateQuery(client, name);
}

/** The replies that carry the update counts, asked again once a background check has taken them. */
const COUNT_QUERIES = ['updates.summary', 'system.summary', 'security.score'] as const satisfies readonly QueryName[];

export function handleAlertEvent(note: Note | null | undefined, client: QueryClient, store: Store = useUiStore): void {
  refreshAlerts(client);
  if (!note || typeof note !== 'object' || !note.title) return;
  // The notes raised while a task of their module runs in this window (its
  // end, its failure, a step of it that failed) come just before its
  // finishing toast, which tells the same outcome.
  if (note.module && [...store.getState().tasks.values()].some((t) => t.status === 'running' && t.module === note.module)) return;
  const target: PageId = isPageId(note.module) ? note.module : 'alerts';
  const critical = note.severity === 'critical';
  store.getState().toast({
    variant: Object.hasOwn(SEVERITY, String(note.severity)) ? SEVERITY[String(note.severity)] : 'info',
    title: textOf(note.title),
    body: textOrUndefined(note.body),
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
    subscribe('updates_counted', () => COUNT_QUERIES.forEach((name) => void invalidateQuery(client, name))),
    // Downloads are rare: their handling loads with the first one.
    subscribe<DownloadEvent>('download', (p) => void import('./download').then((m) => m.handleDownloadEvent(p, store))),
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

import { useEffect } from 'react';
import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { listenEvent, listTasks, notifyAppReady, runQuery } from './bridge';
import { isPageId, type PageId } from './pages';
import { readLocal } from './storage';
import { useUiStore, type ToastVariant } from './store';
import type { MetricsSample, Note, Prefs, Task } from './types';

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
  const before = s.tasks[task.id];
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

function refreshAlerts(client: QueryClient): void {
  void client.invalidateQueries({ queryKey: ['alerts.list'] });
  void client.invalidateQueries({ queryKey: ['system.overview'] });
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
 * as it resolves.
 */
export function connectEventBridge(client: QueryClient, store: Store = useUiStore): () => void {
  let closed = false;
  const offs: (() => void)[] = [];

  listTasks().then(
    (tasks) => {
      if (!closed && Array.isArray(tasks)) store.getState().setTasks(tasks);
    },
    () => {},
  );

  const subscribe = <T,>(event: string, handler: (payload: T) => void) => {
    listenEvent<T>(event, (payload) => {
      if (!closed) handler(payload);
    }).then(
      (off) => (closed ? off() : offs.push(off)),
      () => {},
    );
  };

  subscribe<MetricsSample>('metrics', (p) => {
    if (p && typeof p === 'object') store.getState().pushMetrics(p);
  });
  subscribe<Task>('task', (p) => handleTaskEvent(p, client, store));
  subscribe<Note>('alert', (p) => handleAlertEvent(p, client, store));
  subscribe('alerts_changed', () => refreshAlerts(client));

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

let readySent = false;

/**
 * The rest of the start-up: restore the last page, load the preferences and
 * tell the program the window is ready once they are in the store.
 */
export function startApp(store: Store = useUiStore, readyDelayMs = 60): () => void {
  const last = readLocal('zorq.page');
  if (isPageId(last)) store.getState().navigate(last);

  let timer: ReturnType<typeof setTimeout> | undefined;
  const whenPrefs = (prefs: Prefs | null) => {
    if (prefs === null || readySent || timer !== undefined) return;
    timer = setTimeout(() => {
      if (readySent) return;
      readySent = true;
      void notifyAppReady();
    }, readyDelayMs);
  };
  const unsubscribe = store.subscribe((s) => whenPrefs(s.prefs));
  whenPrefs(store.getState().prefs);

  runQuery<unknown>('app.prefs').then(
    (reply) => {
      const data =
        reply !== null && typeof reply === 'object' && Object.prototype.hasOwnProperty.call(reply, 'data')
          ? (reply as { data: unknown }).data
          : reply;
      store.getState().setPrefs(data !== null && typeof data === 'object' ? (data as Prefs) : {});
    },
    () => store.getState().setPrefs({}),
  );

  return () => {
    unsubscribe();
  };
}

export function useAppStartup(): void {
  useEffect(() => startApp(), []);
}

/** Test hook: forget that "app_ready" was sent. */
export function resetStartupForTests(): void {
  readySent = false;
}

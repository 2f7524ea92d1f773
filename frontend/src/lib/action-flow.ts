// What happens when a task started from the action dialog ends: the queries
// the action named are marked stale and the page's callback runs, exactly
// once, whether the dialog is still open or not.
import type { QueryClient } from '@tanstack/react-query';
import { logUiError } from './bridge';
import { useUiStore, type TaskFollower } from './store';
import { textOf } from './text';
import type { Task } from './types';

type Store = typeof useUiStore;

export function isFinished(task: Task | undefined | null): task is Task {
  return !!task && task.status !== 'running';
}

/**
 * Marks the named queries stale (all when no list is given, none for an
 * empty list). The event bridge refetches every query in use when a task
 * ends, so this only marks: in-use queries are not fetched twice.
 */
export function markStale(client: QueryClient, names: string[] | undefined): void {
  if (names === undefined) {
    void client.invalidateQueries({ refetchType: 'none' });
    return;
  }
  for (const name of names) void client.invalidateQueries({ queryKey: [name], refetchType: 'none' });
}

/** Runs the follower of a finished task, if it has one that has not run. */
export function runFollower(task: Task, client: QueryClient, store: Store = useUiStore): void {
  if (!isFinished(task)) return;
  const follower = store.getState().takeFollower(task.id);
  if (!follower) return;
  markStale(client, Array.isArray(follower.invalidate) ? follower.invalidate : undefined);
  try {
    follower.onDone?.(task);
  } catch (e) {
    // A page's callback must not break the event bridge.
    void logUiError(`action callback failed: ${e instanceof Error ? e.message : textOf(e)}`, 'onDone');
  }
}

/** Keeps the end-of-task work with the task; a task already ended runs it now. */
export function followTask(taskId: string, follower: TaskFollower, client: QueryClient, store: Store = useUiStore): void {
  store.getState().addFollower(taskId, follower);
  const known = store.getState().tasks.get(taskId);
  if (isFinished(known)) runFollower(known, client, store);
}

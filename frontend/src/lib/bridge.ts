import { desktopIpc, ipcInvoke, ipcListen, type Unlisten } from './ipc';
import { AppError, toAppError } from './errors';
import type { ActionRequest } from './actions.generated';
import type { Task } from './types';

export const PREVIEW_MESSAGE = 'Running outside the desktop app — no system access.';

export function isDesktop(): boolean {
  return desktopIpc() !== undefined;
}

export async function invokeCommand<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  if (!isDesktop()) throw new AppError(PREVIEW_MESSAGE, 'not_available');
  try {
    return (await ipcInvoke(cmd, args)) as T;
  } catch (e) {
    throw toAppError(e !== null && typeof e === 'object' ? e : { message: String(e) });
  }
}

export function runQuery<T = unknown>(name: string, args: unknown = null): Promise<T> {
  return invokeCommand<T>('query', { name, args: args ?? null });
}

export function previewAction<T = unknown>(action: ActionRequest): Promise<T> {
  return invokeCommand<T>('action_preview', { action });
}

/** `plan`: the digest of the previewed plan the user confirmed; the program runs nothing else. */
export function executeAction(action: ActionRequest, confirm: string | null = null, plan: unknown = null): Promise<string> {
  return invokeCommand<string>('action_execute', { action, confirm, plan });
}

export function listTasks(): Promise<Task[]> {
  return invokeCommand<Task[]>('tasks_list');
}

export async function cancelTask(id: string): Promise<void> {
  await invokeCommand('task_cancel', { id });
}

// Start-up and error reporting must never fail because of these two.
export async function notifyAppReady(): Promise<void> {
  if (!isDesktop()) return;
  try {
    await ipcInvoke('app_ready', {});
  } catch {
    /* ignored */
  }
}

export async function logUiError(message: string, context?: string): Promise<void> {
  if (!isDesktop()) return;
  try {
    await ipcInvoke('log_ui_error', { message, context });
  } catch {
    /* ignored */
  }
}

export async function listenEvent<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  if (!isDesktop()) return () => {};
  return ipcListen(event, (payload) => handler(payload as T));
}

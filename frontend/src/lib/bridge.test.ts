import { describe, expect, it } from 'vitest';
import {
  cancelTask,
  executeAction,
  invokeCommand,
  isDesktop,
  listenEvent,
  listTasks,
  logUiError,
  notifyAppReady,
  PREVIEW_MESSAGE,
  previewAction,
  runQuery,
} from './bridge';
import { AppError, toAppError } from './errors';
import { installMockBridge, Reject } from '@/test/mockBridge';

describe('preview mode (no desktop bridge)', () => {
  it('refuses every command with not_available', async () => {
    expect(isDesktop()).toBe(false);
    for (const call of [() => runQuery('system.overview'), () => listTasks(), () => previewAction({ kind: 'wifi_rescan' })]) {
      const err = await call().catch((e) => e);
      expect(err).toBeInstanceOf(AppError);
      expect(err).toMatchObject({ code: 'not_available', message: PREVIEW_MESSAGE });
    }
  });

  it('lets start-up and error reporting resolve without calling, and listening does nothing', async () => {
    await expect(notifyAppReady()).resolves.toBeUndefined();
    await expect(logUiError('boom', 'ctx')).resolves.toBeUndefined();
    const off = await listenEvent('task', () => {
      throw new Error('never called');
    });
    expect(() => off()).not.toThrow();
  });
});

describe('on the desktop', () => {
  it('sends each command with its argument object', async () => {
    const bridge = installMockBridge({
      commands: { action_execute: 'task-9', tasks_list: [] },
      queries: { 'storage.largest': [] },
    });
    expect(isDesktop()).toBe(true);
    await runQuery('storage.largest');
    await runQuery('storage.largest', { limit: 5 });
    expect(await executeAction({ kind: 'service', unit: 'cups.service', op: 'restart' })).toBe('task-9');
    await cancelTask('task-9');
    await listTasks();
    expect(bridge.invoke.mock.calls).toEqual([
      ['query', { name: 'storage.largest', args: null }],
      ['query', { name: 'storage.largest', args: { limit: 5 } }],
      ['action_execute', { action: { kind: 'service', unit: 'cups.service', op: 'restart' }, confirm: null, plan: null }],
      ['task_cancel', { id: 'task-9' }],
      ['tasks_list', {}],
    ]);
  });

  it.each<[string, unknown, Partial<AppError>]>([
    [
      'a full error record',
      { code: 'protected', message: 'Refusing /etc', detail: 'd', recovery: 'r' },
      { code: 'protected', message: 'Refusing /etc', detail: 'd', recovery: 'r' },
    ],
    ['a record without code', { message: 'odd' }, { code: 'internal', message: 'odd' }],
    ['the plain text of task_cancel', 'no such task', { code: 'internal', message: 'no such task' }],
    ['an object with an empty message', { code: 'timeout', message: '' }, { code: 'timeout', message: '{"code":"timeout","message":""}' }],
    ['a number', 42, { code: 'internal', message: '42' }],
  ])('turns a rejection with %s into an AppError', async (_label, rejection, expected) => {
    installMockBridge({ commands: { task_cancel: new Reject(rejection) } });
    const err = await invokeCommand('task_cancel', { id: 'x' }).catch((e) => e);
    expect(err).toBeInstanceOf(AppError);
    expect(err).toMatchObject(expected);
  });

  it('swallows failures of app_ready and log_ui_error', async () => {
    const bridge = installMockBridge({
      commands: { app_ready: new Reject({ code: 'internal', message: 'x' }), log_ui_error: new Reject('down') },
    });
    await expect(notifyAppReady()).resolves.toBeUndefined();
    await expect(logUiError('boom', 'Storage')).resolves.toBeUndefined();
    expect(bridge.invoke).toHaveBeenCalledWith('log_ui_error', { message: 'boom', context: 'Storage' });
  });

  it('hands listeners the payload only and unsubscribes', async () => {
    const bridge = installMockBridge();
    const seen: unknown[] = [];
    const off = await listenEvent('metrics', (p) => seen.push(p));
    bridge.emit('metrics', { cpu: 3 });
    off();
    bridge.emit('metrics', { cpu: 4 });
    expect(seen).toEqual([{ cpu: 3 }]);
  });
});

describe('toAppError', () => {
  it('keeps an AppError and reads an Error', () => {
    const e = new AppError('m', 'timeout');
    expect(toAppError(e)).toBe(e);
    expect(toAppError(new TypeError('bad'))).toMatchObject({ code: 'internal', message: 'bad' });
    expect(toAppError(null)).toMatchObject({ code: 'internal', message: 'null' });
  });
});

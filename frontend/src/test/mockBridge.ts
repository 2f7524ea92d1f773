import { vi } from 'vitest';
import type { DesktopIpc } from '@/lib/ipc';

type Reply = unknown | ((args: Record<string, unknown>) => unknown);

/** A reply that makes the command reject with this value. */
export class Reject {
  constructor(readonly value: unknown) {}
}

export interface MockBridgeOptions {
  /** Replies by IPC command name. */
  commands?: Record<string, Reply>;
  /** Replies of the "query" command by query name. */
  queries?: Record<string, Reply>;
}

/**
 * Stands in for the object the desktop shell injects: answers from fixture
 * replies and lets a test emit program events.
 */
export function installMockBridge({ commands = {}, queries = {} }: MockBridgeOptions = {}) {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();

  const answer = (reply: Reply, args: Record<string, unknown>) => {
    const value = typeof reply === 'function' ? (reply as (a: Record<string, unknown>) => unknown)(args) : reply;
    return value instanceof Reject ? Promise.reject(value.value) : Promise.resolve(value);
  };

  const invoke = vi.fn((cmd: string, args: Record<string, unknown>) => {
    if (cmd === 'query') {
      const name = String(args.name);
      if (!(name in queries)) return Promise.reject({ code: 'invalid_input', message: `Unknown query '${name}'` });
      return answer(queries[name], (args.args ?? {}) as Record<string, unknown>);
    }
    if (cmd in commands) return answer(commands[cmd], args);
    return Promise.resolve(null);
  });

  const listen = vi.fn((event: string, cb: (payload: unknown) => void) => {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event)!.add(cb);
    return () => listeners.get(event)!.delete(cb);
  });

  const ipc: DesktopIpc = { invoke, listen };
  window.__ZORQ__ = ipc;

  return {
    invoke,
    listen,
    emit(event: string, payload?: unknown) {
      listeners.get(event)?.forEach((cb) => cb(payload));
    },
    listenerCount: (event: string) => listeners.get(event)?.size ?? 0,
    queryCalls: (name: string) => invoke.mock.calls.filter(([c, a]) => c === 'query' && a.name === name),
  };
}

export type MockBridge = ReturnType<typeof installMockBridge>;

// The page bridge script that the window shell injects (public/bridge.js),
// run against a stand-in for WebKit's message handler.
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it, vi } from 'vitest';

const here = dirname(fileURLToPath(import.meta.url));
const source = readFileSync(resolve(here, '../../public/bridge.js'), 'utf8');

interface Api {
  invoke(cmd: unknown, args?: unknown): Promise<unknown>;
  listen(event: unknown, cb: unknown): () => void;
  __deliver(event: string, json: string): void;
}

type W = { webkit?: unknown; __ZORQ__?: Api };

// A fresh window object for each run: the script defines a frozen,
// non-configurable property on it.
function load(postMessage?: (text: string) => Promise<string>): { win: W; sent: string[] } {
  const sent: string[] = [];
  const win: W = {};
  if (postMessage)
    win.webkit = {
      messageHandlers: {
        zorq: {
          postMessage: (text: string) => {
            sent.push(text);
            return postMessage(text);
          },
        },
      },
    };
  new Function('window', source)(win);
  return { win, sent };
}

describe('page bridge script', () => {
  afterEach(() => vi.restoreAllMocks());

  it('defines nothing without the message handler', () => {
    expect(load().win.__ZORQ__).toBeUndefined();
  });

  it('sends the command as JSON and resolves with the value', async () => {
    const { win, sent } = load(async () => JSON.stringify({ ok: true, value: { a: 1 } }));
    await expect(win.__ZORQ__!.invoke('query', { name: 'app.prefs' })).resolves.toEqual({ a: 1 });
    await win.__ZORQ__!.invoke('tasks_list');
    expect(sent.map((t) => JSON.parse(t))).toEqual([
      { cmd: 'query', args: { name: 'app.prefs' } },
      { cmd: 'tasks_list', args: {} },
    ]);
  });

  it.each<[string, () => Promise<string>, object]>([
    ['an error record', async () => JSON.stringify({ ok: false, error: { code: 'not_found', message: 'gone' } }), { code: 'not_found', message: 'gone' }],
    ['a text error', async () => JSON.stringify({ ok: false, error: 'missing required key name' }), { code: 'internal', message: 'missing required key name' }],
    ['a record without code', async () => JSON.stringify({ ok: false, error: { message: 'x' } }), { code: 'internal', message: 'x' }],
    ['a failed post', () => Promise.reject(new Error('view gone')), { code: 'internal', message: 'view gone' }],
  ])('rejects with the error record for %s', async (_label, reply, error) => {
    const { win } = load(reply);
    await expect(win.__ZORQ__!.invoke('query', {})).rejects.toEqual(error);
  });

  it('rejects arguments that cannot be sent without posting', async () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    const { win, sent } = load(async () => '{}');
    await expect(win.__ZORQ__!.invoke('query', cyclic)).rejects.toMatchObject({ code: 'internal' });
    expect(sent).toEqual([]);
  });

  it('delivers events to listeners until they stop, and survives bad payloads and failing listeners', () => {
    const { win } = load(async () => '{}');
    const z = win.__ZORQ__!;
    const seen: unknown[] = [];
    vi.spyOn(console, 'error').mockImplementation(() => {});
    z.listen('task', () => {
      throw new Error('listener bug');
    });
    const stop = z.listen('task', (p: unknown) => seen.push(p));
    z.__deliver('task', '{"id":"t1"}');
    z.__deliver('task', 'not json');
    z.__deliver('metrics', '{"cpu":1}');
    stop();
    z.__deliver('task', '{"id":"t2"}');
    expect(seen).toEqual([{ id: 't1' }]);
    expect(() => z.listen('task', 'not a function')).toThrow(TypeError);
  });

  it('cannot be replaced or changed by the page', () => {
    const { win } = load(async () => '{}');
    const api = win.__ZORQ__!;
    expect(Object.isFrozen(api)).toBe(true);
    expect(() => {
      'use strict';
      (win as Record<string, unknown>).__ZORQ__ = {};
    }).toThrow(TypeError);
    new Function('window', source)(win);
    expect(win.__ZORQ__).toBe(api);
  });
});

// The page bridge script that the window shell injects (public/bridge.js),
// run against a stand-in for the window shell behind the app's scheme.
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it, vi } from 'vitest';

const here = dirname(fileURLToPath(import.meta.url));
const source = readFileSync(resolve(here, '../../public/bridge.js'), 'utf8');

interface Api {
  invoke(cmd: unknown, args?: unknown): Promise<unknown>;
  listen(event: unknown, cb: unknown): () => void;
}

type W = Record<string, unknown> & { __ZORQ__?: Api };

// A stand-in for the window shell behind the app's scheme: commands answer
// through `invoke`; the page's wait for events is answered by `send`.
function load(invoke: (text: string) => Promise<string> = async () => '{}', protocol = 'zorq:') {
  const sent: string[] = [];
  const frames: string[] = [];
  const waits: Array<(r: { ok: boolean; status: number; text: () => Promise<string> }) => void> = [];
  const failWaits: Array<(e: Error) => void> = [];
  const ok = (text: string) => ({ ok: true, status: 200, text: async () => text });
  const fetch = (path: string, init: { method: string; body: string }) => {
    if (init.method !== 'POST') throw new Error(`unexpected ${init.method}`);
    if (path === '/__zorq/invoke') {
      sent.push(init.body);
      return invoke(init.body).then(ok);
    }
    if (path === '/__zorq/frame') {
      frames.push(path);
      return Promise.resolve(ok(''));
    }
    if (path === '/__zorq/events')
      return new Promise((resolve, reject) => {
        waits.push(resolve);
        failWaits.push(reject);
      });
    return Promise.resolve({ ok: false, status: 404, text: async () => '' });
  };
  const win: W = {
    location: { protocol },
    fetch,
    requestAnimationFrame: (cb: () => void) => setTimeout(cb, 0),
    setTimeout: (cb: () => void, ms: number) => setTimeout(cb, ms),
  };
  new Function('window', source)(win);
  const settle = () => new Promise((r) => setTimeout(r, 0));
  return {
    win,
    sent,
    frames,
    waiting: () => waits.length,
    // Answers the page's current wait with these events.
    send: async (batch: unknown[]) => {
      failWaits.shift();
      waits.shift()!(ok(JSON.stringify(batch)));
      await settle();
      await settle();
    },
    fail: () => {
      waits.shift();
      failWaits.shift()!(new Error('gone'));
    },
  };
}

describe('page bridge script', () => {
  afterEach(() => vi.restoreAllMocks());

  it('defines nothing outside the app\'s own scheme', () => {
    expect(load(undefined, 'https:').win.__ZORQ__).toBeUndefined();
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
    ['a failed request', () => Promise.reject(new Error('view gone')), { code: 'internal', message: 'view gone' }],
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

  it('delivers events to listeners until they stop, and survives bad payloads and failing listeners', async () => {
    const shell = load();
    const z = shell.win.__ZORQ__!;
    const seen: unknown[] = [];
    vi.spyOn(console, 'error').mockImplementation(() => {});
    z.listen('task', () => {
      throw new Error('listener bug');
    });
    const stop = z.listen('task', (p: unknown) => seen.push(p));
    expect(shell.waiting()).toBe(1);
    await shell.send([['task', '{"id":"t1"}'], ['task', 'not json'], ['metrics', '{"cpu":1}']]);
    // Each answer is followed by the next wait.
    expect(shell.waiting()).toBe(1);
    await shell.send([['task', '{"id":"t2"}']]);
    stop();
    await shell.send([['task', '{"id":"t3"}']]);
    expect(seen).toEqual([{ id: 't1' }, { id: 't2' }]);
    expect(() => z.listen('task', 'not a function')).toThrow(TypeError);
  });

  it('answers the shell\'s frame request after two animation frames, without telling the listeners', async () => {
    const shell = load();
    const seen: unknown[] = [];
    shell.win.__ZORQ__!.listen('__frame', (p: unknown) => seen.push(p));
    await shell.send([['__frame', 'null']]);
    await vi.waitFor(() => expect(shell.frames).toEqual(['/__zorq/frame']));
    expect(seen).toEqual([]);
  });

  it('waits again a second after a failed wait, not in a tight loop', async () => {
    vi.useFakeTimers();
    try {
      const shell = load();
      shell.fail();
      await vi.advanceTimersByTimeAsync(999);
      expect(shell.waiting()).toBe(0);
      await vi.advanceTimersByTimeAsync(1);
      expect(shell.waiting()).toBe(1);
    } finally {
      vi.useRealTimers();
    }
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

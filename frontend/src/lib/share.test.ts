// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { shareReply } from './share';

const copy = <T>(v: T): T => JSON.parse(JSON.stringify(v)) as T;

describe('shareReply', () => {
  const prev = {
    data: {
      processes: [
        { pid: 1, name: 'init', cpu: 0.5, tags: ['a'] },
        { pid: 2, name: 'sshd', cpu: 1.5, tags: ['b'] },
      ],
      zombies: 0,
    },
    collected_at: 't1',
  };

  it('an equal reply is the old reply itself', () => {
    expect(shareReply(prev, copy(prev))).toBe(prev);
    expect(shareReply([Number.NaN, null], [Number.NaN, null])).toEqual([Number.NaN, null]);
    const nan = [Number.NaN];
    expect(shareReply(nan, [Number.NaN])).toBe(nan);
  });

  it('keeps each unchanged row and takes each changed one, with the kept parts of a changed row', () => {
    const next = copy(prev);
    next.data.processes[1].cpu = 9;
    next.collected_at = 't2';
    const out = shareReply(prev, next) as typeof prev;
    expect(out).toEqual(next);
    expect(out.data.processes[0]).toBe(prev.data.processes[0]);
    expect(out.data.processes[1]).not.toBe(prev.data.processes[1]);
    expect(out.data.processes[1].tags).toBe(prev.data.processes[1].tags);
    // Neither reply was changed on the way.
    expect(prev.data.processes[1].cpu).toBe(1.5);
    expect(next.data.processes[0]).not.toBe(prev.data.processes[0]);
  });

  it.each<[string, unknown, unknown]>([
    ['a row added', [{ a: 1 }], [{ a: 1 }, { a: 2 }]],
    ['a row dropped', [{ a: 1 }, { a: 2 }], [{ a: 1 }]],
    ['a key added', { a: { x: 1 }, b: 1 }, { a: { x: 1 }, b: 1, c: 2 }],
    ['a key dropped', { a: { x: 1 }, b: 1 }, { a: { x: 1 } }],
    ['a key renamed', { a: 1, b: 2 }, { a: 1, c: 2 }],
    ['a value turned null', { a: { x: 1 } }, { a: null }],
    ['an object turned array', { a: { 0: 1 } }, { a: [1] }],
    ['plain values of other kinds', { a: 1, b: '1' }, { a: '1', b: 1 }],
  ])('gives the new content when %s, keeping equal parts', (_label, before, after) => {
    const out = shareReply(before, copy(after));
    expect(out).toEqual(after);
    expect(Object.keys(out as object)).toEqual(Object.keys(after as object));
    const first = (v: unknown) => (Array.isArray(v) ? v[0] : (v as Record<string, unknown>).a);
    if (JSON.stringify(first(before)) === JSON.stringify(first(after)) && typeof first(after) === 'object') {
      expect(first(out)).toBe(first(before));
    }
  });

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ['a key renamed that holds nothing', { a: 1, c: undefined }, { a: 1, b: undefined }],
    ['a key dropped that held nothing', { a: 1, b: undefined }, { a: 1 }],
    ['a key named like an inherited member', { a: 1 }, { a: 1, toString: 'x', constructor: 'y' }],
  ])('tells a changed key set when %s', (_label, before, after) => {
    const out = shareReply(before, after) as Record<string, unknown>;
    expect(out).not.toBe(before);
    expect(Object.keys(out)).toEqual(Object.keys(after));
  });

  it('keeps a reply\'s own "__proto__" key a plain key and never touches the prototype', () => {
    const before = JSON.parse('{"__proto__": {"x": 1}, "a": {"b": 1}, "c": 1}') as Record<string, unknown>;
    const after = JSON.parse('{"__proto__": {"x": 1}, "a": {"b": 1}, "c": 2}') as Record<string, unknown>;
    const out = shareReply(before, after) as Record<string, unknown>;
    expect(Object.getPrototypeOf(out)).toBe(Object.prototype);
    expect(Object.keys(out)).toEqual(['__proto__', 'a', 'c']);
    expect(out.a).toBe(before.a);
    expect(({} as Record<string, unknown>).x).toBeUndefined();
  });

  it('takes values that are not plain data as they come', () => {
    const when = new Date(0);
    const out = shareReply({ when: new Date(0) }, { when }) as { when: Date };
    expect(out.when).toBe(when);
  });
});

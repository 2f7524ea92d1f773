import { describe, expect, it } from 'vitest';
import type { Task } from '@/lib/types';
import { actionText, auditDetail, auditEvent, byResult, resultText, canCancel, durationText, outcomeText, tasksNewestFirst } from './tasks';

const task = (id: string, started: string, extra: Partial<Task> = {}): Task => ({
  id,
  title: id,
  module: 'm',
  status: 'success',
  progress: null,
  stage: '',
  log: [],
  started,
  cancellable: false,
  result: null,
  error: null,
  ...extra,
});

describe('tasksNewestFirst', () => {
  it('orders by the instant, not by the text', () => {
    const rows = tasksNewestFirst([
      // 10:00 at +02:00 is 08:00 UTC: the oldest, though its text sorts last.
      task('a', '2026-12-15T10:00:00+02:00'),
      task('b', '2026-12-15T09:30:00+00:00'),
      task('c', '2026-12-15T08:45:00+00:00'),
      task('bad', 'not a time'),
    ]);
    expect(rows.map((t) => t.id)).toEqual(['b', 'c', 'a', 'bad']);
  });
});

describe('task rows', () => {
  it.each<[string, Partial<Task>, boolean]>([
    ['running and cancellable', { status: 'running', cancellable: true }, true],
    ['running but past the cancellable stage', { status: 'running', cancellable: false }, false],
    ['finished', { status: 'success', cancellable: true }, false],
  ])('cancel: %s', (_label, t, want) => {
    expect(canCancel(task('x', '', t))).toBe(want);
  });
  it.each<[string, Partial<Task>, string]>([
    ['the verification first', { result: { verification: { detail: 'unit is active' } }, error: { code: 'x', message: 'no' } }, 'unit is active'],
    ['then the error', { result: null, error: { code: 'command_failed', message: 'exit 1' } }, 'exit 1'],
    ['else nothing', {}, ''],
  ])('outcome: %s', (_label, t, want) => {
    expect(outcomeText(task('x', '', t))).toBe(want);
  });
  it.each<[unknown, string]>([
    [1234, '1.2 s'],
    [0, '0.0 s'],
    [null, '—'],
  ])('duration %j', (ms, want) => {
    expect(durationText(ms)).toBe(want);
  });
});

describe('history filter', () => {
  const rows = [{ result: 'success' }, { result: 'partial' }, { result: 'failed' }, { result: 'partial' }];
  it('keeps only the chosen result; empty keeps all', () => {
    expect(byResult(rows, 'partial')).toEqual([{ result: 'partial' }, { result: 'partial' }]);
    expect(byResult(rows, '')).toHaveLength(4);
    expect(byResult(rows, 'cancelled')).toEqual([]);
  });
});

describe('auditDetail', () => {
  it.each<[string, Record<string, unknown>, string | null]>([
    ['a record in words', { event: 'api_key_created', detail: { name: 'ci', scopes: ['read', 'write'] } }, 'Name: ci · Scopes: read, write'],
    ['saved preference keys', { event: 'prefs_saved', detail: { keys: ['theme'] } }, 'Keys: theme'],
    ['nested and missing values', { detail: { old: null, to: { on: false } } }, 'Old: — · To: On: no'],
    ['a text detail as it is', { detail: 'x' }, 'x'],
    ['an operation line has none', { event: 'operation', action: 'service', result: 'success' }, null],
    ['null is none', { detail: null }, null],
  ])('%s', (_label, line, want) => {
    expect(auditDetail(line)).toBe(want);
  });
  it('names events in words', () => {
    expect(auditEvent('api_key_created')).toBe('Api key created');
    expect(auditEvent(null)).toBe('');
  });
  it('cuts at 200 characters without an ellipsis', () => {
    const got = auditDetail({ detail: { text: 'y'.repeat(500) } });
    expect(got).toHaveLength(200);
    expect(got?.endsWith('y')).toBe(true);
  });
});

describe('history and audit words', () => {
  it.each<[unknown, string | null]>([
    ['success', 'Success'],
    ['partial', 'Partial (verification failed)'],
    ['denied', 'Denied'],
    ['', null],
  ])('result %j', (r, want) => expect(resultText(r)).toBe(want));
  it.each<[unknown, string | null]>([
    ['trash_restore', 'Trash restore'],
    ['set_ntp', 'Set NTP'],
    [null, null],
  ])('action %j', (a, want) => expect(actionText(a)).toBe(want));
});

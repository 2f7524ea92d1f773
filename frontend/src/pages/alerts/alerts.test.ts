import { describe, expect, it } from 'vitest';
import type { AlertRulesView, StoredNote } from '@/lib/queries';
import { categoriesOf, categoryNames, filterNotes, typedNumber, typedText, withMember } from './alerts';

const note = (id: string, over: Partial<StoredNote>): StoredNote => ({
  id,
  ts: '2026-12-15T09:00:00Z',
  category: 'storage',
  severity: 'warning',
  title: id,
  body: '',
  module: '',
  read: false,
  acknowledged: false,
  escalated: false,
  count: 1,
  ...over,
});

const notes = [
  note('a', { category: 'storage', severity: 'critical', read: true }),
  note('b', { category: 'services', acknowledged: true }),
  note('c', { category: 'storage', severity: 'info', read: true, acknowledged: true }),
  note('d', { category: 'backup' }),
];

describe('inbox filters', () => {
  it('lists each category once, in order of first appearance', () => {
    expect(categoriesOf(notes)).toEqual(['storage', 'services', 'backup']);
  });

  it.each([
    [{ category: '', severity: '', show: 'all' }, ['a', 'b', 'c', 'd']],
    [{ category: 'storage', severity: '', show: 'all' }, ['a', 'c']],
    [{ category: '', severity: 'warning', show: 'all' }, ['b', 'd']],
    [{ category: '', severity: '', show: 'unread' }, ['b', 'd']],
    [{ category: '', severity: '', show: 'unack' }, ['a', 'd']],
    [{ category: 'storage', severity: 'critical', show: 'unack' }, ['a']],
    [{ category: 'services', severity: '', show: 'unack' }, []],
  ])('%j keeps %j', (filter, ids) => {
    expect(filterNotes(notes, filter).map((n) => n.id)).toEqual(ids);
  });
});

describe('rule fields', () => {
  it.each([
    ['data_daily_gb', '', null],
    ['data_daily_gb', '0', 0],
    ['data_daily_gb', '2.5', 2.5],
    ['cpu_high_pct', '', 0],
    ['cpu_high_pct', ' 85 ', 85],
    ['cpu_high_pct', 'abc', 0],
  ])('%s typed %j stores %j', (member, raw, want) => {
    expect(typedNumber(member, raw)).toBe(want);
  });

  it('an emptied text field stores null', () => {
    expect(typedText('')).toBeNull();
    expect(typedText('22:00')).toBe('22:00');
  });

  it('replaces one member or one category and leaves the shown rules alone', () => {
    const rules = { cpu_high_pct: 90, categories: { storage: true, services: false }, webhook_url: 'https://h.example/…' } as unknown as AlertRulesView;
    const a = withMember(rules, 'cpu_high_pct', 80);
    const b = withMember(a, 'categories.services', true);
    expect(b).toMatchObject({ cpu_high_pct: 80, webhook_url: 'https://h.example/…', categories: { storage: true, services: true } });
    expect(rules.cpu_high_pct).toBe(90);
    expect(rules.categories.services).toBe(false);
  });

  it('sorts categories by name and tolerates a missing map', () => {
    expect(categoryNames({ updates: true, backup: false, storage: true })).toEqual(['backup', 'storage', 'updates']);
    expect(categoryNames(null)).toEqual([]);
    expect(categoryNames(['x'])).toEqual([]);
  });
});

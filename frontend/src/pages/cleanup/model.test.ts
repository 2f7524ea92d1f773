import { describe, expect, it } from 'vitest';
import { statusVariant } from '@/shared/bits';
import { cleanLabel, confidenceVariant, exclusionLines, historyFreed, historyResult, historyWhat, idleText, riskWord, splitCategories } from './model';

describe('risk badges', () => {
  it.each<[unknown, string, string]>([
    ['none', 'ok', 'success'],
    ['low', 'info', 'secondary'],
    ['medium', 'warning', 'warning'],
    ['high', 'warning', 'warning'],
    [undefined, 'warning', 'warning'],
  ])('risk %j shows %s in the %s colour', (risk, word, variant) => {
    expect(riskWord(risk)).toBe(word);
    expect(statusVariant(riskWord(risk))).toBe(variant);
  });
});

describe('clean buttons', () => {
  it.each<[number, boolean, string]>([
    [0, false, 'Clean 0 user categories'],
    [1, false, 'Clean 1 user category'],
    [2, true, 'Clean 2 system categories (admin)'],
    [1, true, 'Clean 1 system category (admin)'],
  ])('%i (system %s) reads %s', (n, system, want) => expect(cleanLabel(n, system)).toBe(want));

  it('splits the selection by scope', () => {
    expect(
      splitCategories([
        { id: 'thumbnails', system: false },
        { id: 'apt_cache', system: true },
        { id: 'journal', system: true },
      ]),
    ).toEqual({ user: ['thumbnails'], system: ['apt_cache', 'journal'] });
  });
});

describe('history cells', () => {
  it.each<[string, Record<string, unknown>, unknown]>([
    ['a result of its own', { result: 'partial', errors: 0 }, { badge: 'partial' }],
    ['errors counted', { errors: 3 }, { text: '3 errors' }],
    ['zero errors counted', { errors: 0 }, { badge: 'success' }],
    ['neither result nor errors', { categories: ['thumbnails'], freed: 10 }, { badge: 'unknown' }],
  ])('%s', (_label, entry, want) => expect(historyResult(entry)).toEqual(want));

  it('an entry without a result never reads as success', () => {
    expect(statusVariant((historyResult({}) as { badge: unknown }).badge)).toBe('outline');
  });

  it.each<[Record<string, unknown>, string, string]>([
    [{ title: 'Clean APT cache', categories: ['x'], freed: 0 }, 'Clean APT cache', '0 B'],
    [{ categories: ['thumbnails', 'trash'], verification: { status: 'verified' } }, 'thumbnails, trash', 'verified'],
    [{ categories: [], verification: 'unverifiable' }, '', 'unverifiable'],
  ])('%j', (entry, what, freed) => {
    expect(historyWhat(entry)).toBe(what);
    expect(historyFreed(entry)).toBe(freed);
  });
});

describe('exclusions text', () => {
  it.each<[string, string[]]>([
    ['/home/ana/keep\n\n  /srv/cache  \r\n\t\n', ['/home/ana/keep', '/srv/cache']],
    ['', []],
  ])('%j saves %j', (text, want) => expect(exclusionLines(text)).toEqual(want));
});

describe('orphaned folders', () => {
  it.each<[unknown, string]>([
    ['likely', 'warning'],
    ['possible', 'secondary'],
    ['low', 'outline'],
  ])('confidence %s is %s', (c, v) => expect(confidenceVariant(c)).toBe(v));

  it.each<[unknown, string]>([
    [12, '12 d'],
    [null, '—'],
    [undefined, '—'],
  ])('idle %j reads %s', (d, want) => expect(idleText(d)).toBe(want));
});

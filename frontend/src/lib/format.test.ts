// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  barTone,
  countOf,
  formatAgo,
  formatBytes,
  formatDateTime,
  formatDuration,
  formatKibText,
  formatNumber,
  onOffText,
  formatPercent,
  formatRate,
  parseTime,
  percentTone,
} from './format';
import { journalUsageText } from './journal-size';
import { getLanguage, languages, setLanguage, translate } from './i18n';

describe('formatBytes', () => {
  it.each<[unknown, string]>([
    [0, '0 B'],
    [512, '512 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    // the unit is chosen before rounding
    [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'],
    [2 ** 50, '1.0 PB'],
    [2 ** 60, '1024.0 PB'],
    ['2048', '2.0 KB'],
    [-1536, '-1.5 KB'],
    [-100, '-100 B'],
    [null, '—'],
    [undefined, '—'],
    ['', '—'],
    ['abc', '—'],
    [{}, '—'],
  ])('%j gives %s', (value, text) => {
    expect(formatBytes(value)).toBe(text);
  });

  it('honours the number of decimals', () => {
    expect(formatBytes(1536, 2)).toBe('1.50 KB');
    expect(formatBytes(1536, 0)).toBe('2 KB');
  });
});

describe('formatNumber', () => {
  it.each<[number, number | undefined, string]>([
    [0, undefined, '0'],
    [999, undefined, '999'],
    [1000, undefined, '1,000'],
    [-1234567.891, undefined, '-1,234,567.891'],
    [1234.5678, undefined, '1,234.568'],
    [1234.5678, 2, '1,234.57'],
    [0.5, 0, '1'],
    [2.5, 0, '3'],
    [1.1, 2, '1.1'],
    [1.999, 2, '2'],
    [1e21, undefined, '1,000,000,000,000,000,000,000'],
    [Number.NaN, undefined, 'NaN'],
    [Number.POSITIVE_INFINITY, undefined, '∞'],
  ])('%d with %s decimals at most reads %s', (n, decimals, text) => {
    expect(formatNumber(n, decimals)).toBe(text);
    expect(text).toBe(n.toLocaleString('en-US', { maximumFractionDigits: decimals ?? 3 }));
  });
});

describe('countOf', () => {
  it.each([
    [1, 'item', undefined, '1 item'],
    [0, 'item', undefined, '0 items'],
    [3, 'package', undefined, '3 packages'],
    [2, 'entry', 'entries', '2 entries'],
    [1200, 'file', undefined, '1,200 files'],
    [null, 'item', undefined, '— items'],
    ['x', 'item', undefined, '— items'],
  ])('%j %s reads %j', (n, one, many, want) => {
    expect(countOf(n, one, many)).toBe(want);
  });
});

describe('formatRate and formatPercent', () => {
  it.each<[unknown, string]>([
    [2048, '2.0 KB/s'],
    [12, '12 B/s'],
    // a measured rate below a kilobyte shows whole bytes
    [244.2260442260442, '244 B/s'],
    [1023.7, '1.0 KB/s'],
    [1536.4, '1.5 KB/s'],
    [null, '—'],
    ['junk', '—'],
  ])('rate of %j is %s', (v, text) => expect(formatRate(v)).toBe(text));

  it.each<[unknown, number | undefined, string]>([
    [42.6, undefined, '43%'],
    [42.64, 1, '42.6%'],
    [0, undefined, '0%'],
    [null, undefined, '—'],
    ['x', undefined, '—'],
  ])('percent of %j (%s decimals) is %s', (v, d, text) => expect(formatPercent(v, d)).toBe(text));
});

describe('formatDuration', () => {
  it.each<[unknown, string]>([
    [0, '0s'],
    [42, '42s'],
    [59.9, '59s'],
    [307, '5m 7s'],
    [3600, '1h 0m'],
    [7200, '2h 0m'],
    [90061, '1d 1h 1m'],
    [93780, '1d 2h 3m'],
    [null, '—'],
    [undefined, '—'],
  ])('%j seconds gives %s', (v, text) => expect(formatDuration(v)).toBe(text));
});

describe('parseTime, formatDateTime and formatAgo', () => {
  const now = Date.UTC(2025, 2, 1, 12, 0, 0);

  it('reads numbers below 10^12 as seconds and larger ones as milliseconds', () => {
    expect(parseTime(1_700_000_000)?.getTime()).toBe(1_700_000_000_000);
    expect(parseTime(1_700_000_000_000)?.getTime()).toBe(1_700_000_000_000);
    expect(parseTime('2025-03-01T13:00:00+01:00')?.getTime()).toBe(now);
    expect(parseTime('')).toBeNull();
    expect(parseTime(null)).toBeNull();
    expect(parseTime('not a time')).toBeNull();
  });

  it.each<[string, unknown, string]>([
    ['30 s ahead', now + 30_000, 'just now'],
    ['exactly now', now, 'just now'],
    ['4 s ago', now - 4_000, 'just now'],
    ['5 s ago', now - 5_000, '5s ago'],
    ['59 s ago', now - 59_000, '59s ago'],
    ['90 s ago', now - 90_000, '1m ago'],
    ['an hour ago in seconds', (now - 3_600_000) / 1000, '1h ago'],
    ['an hour ago in milliseconds', now - 3_600_000, '1h ago'],
    ['three days ago', now - 3 * 86_400_000, '3d ago'],
    ['five minutes ahead', now + 300_000, 'in 5m 0s'],
    ['exactly a minute ahead', now + 60_000, 'just now'],
    ['60.4 s ahead, rounded to 60', now + 60_400, 'just now'],
    ['60.6 s ahead, rounded to 61', now + 60_600, 'in 1m 1s'],
    ['4.4 s ago, rounded to 4', now - 4_400, 'just now'],
    ['4.5 s ago, rounded to 5', now - 4_500, '5s ago'],
    ['59.5 s ago, rounded to a minute', now - 59_500, '1m ago'],
    ['an RFC 3339 text', '2025-03-01T12:59:00+01:00', '1m ago'],
    ['nothing', null, '—'],
    ['an unreadable text', 'soon', '—'],
  ])('%s', (_label, value, text) => expect(formatAgo(value, now)).toBe(text));

  it.each<[string, Date, string]>([
    ['just after midnight', new Date(2026, 11, 5, 0, 5, 9), '12/5/2026, 12:05:09 AM'],
    ['late morning', new Date(2025, 0, 31, 11, 59, 59), '1/31/2025, 11:59:59 AM'],
    ['noon', new Date(2025, 6, 4, 12, 0, 0), '7/4/2025, 12:00:00 PM'],
    ['evening', new Date(2025, 9, 10, 23, 30, 1), '10/10/2025, 11:30:01 PM'],
  ])('writes a local time %s as US English does', (_label, d, text) => {
    expect(formatDateTime(d.getTime())).toBe(text);
    // The same as the locale formatter of US English, where the runtime has one that writes a plain space.
    const intl = d.toLocaleString('en-US').replace('\u202f', ' ');
    expect(formatDateTime(d)).toBe(intl);
  });

  it('keeps unreadable text', () => {
    expect(formatDateTime('tomorrow-ish')).toBe('tomorrow-ish');
    expect(formatDateTime(null)).toBe('—');
    expect(formatDateTime('')).toBe('—');
  });
});

describe('colour roles', () => {
  it.each<[unknown, string]>([
    [null, ''],
    [undefined, ''],
    ['n/a', ''],
    [NaN, ''],
    [{}, ''],
    [0, 'text-success'],
    [74.9, 'text-success'],
    [75, 'text-warning'],
    [89.99, 'text-warning'],
    [90, 'text-destructive'],
  ])('percentTone of %j is %j', (v, cls) => expect(percentTone(v)).toBe(cls));

  it.each<[unknown, number | undefined, number | undefined, string]>([
    [89, undefined, undefined, 'bg-warning'],
    [90, undefined, undefined, 'bg-destructive'],
    [74, undefined, undefined, 'bg-primary'],
    [null, undefined, undefined, 'bg-primary'],
    [55, 50, 60, 'bg-warning'],
    [60, 50, 60, 'bg-destructive'],
  ])('barTone of %j (%s/%s) is %s', (v, w, c, cls) => expect(barTone(v, w, c)).toBe(cls));
});

describe('text table', () => {
  afterEach(() => setLanguage('en'));

  it('looks up keys with fallbacks', () => {
    expect(translate('nav.logs')).toBe('Logs & Diagnostics');
    expect(translate('nav.virtualization', 'VMs')).toBe('Containers & VMs');
    expect(translate('nav.nowhere', 'Nowhere')).toBe('Nowhere');
    expect(translate('nav.nowhere')).toBe('nav.nowhere');
    // inherited object members are not texts
    expect(translate('toString')).toBe('toString');
  });

  it('keeps English for a language it does not have', () => {
    setLanguage('de');
    expect(getLanguage()).toBe('en');
    expect(translate('action.cancel')).toBe('Cancel');
    expect(languages).toEqual(['en']);
  });
});

describe('values as /proc, journalctl and gsettings print them', () => {
  it.each<[unknown, string]>([
    ['180832 kB', '176.6 MB'],
    ['  512 kB ', '512.0 KB'],
    ['0 kB', '0 B'],
    ['180832', '—'],
    ['12 MB', '—'],
    [null, '—'],
  ])('formatKibText(%j) is %s', (value, want) => expect(formatKibText(value)).toBe(want));

  it.each<[unknown, string]>([
    ['Archived and active journals take up 1.2G in the file system.', '1.2 GB'],
    ['Archived and active journals take up 24.0M in the file system.', '24.0 MB'],
    ['Archived and active journals take up 512B in the file system.', '512 B'],
    ['Archived and active journals take up 0B in the file system.', '— (no journal files)'],
    ['Archived and active journals take up lots in the file system.', 'lots'],
    ['', '—'],
    [null, '—'],
  ])('journalUsageText(%j) is %s', (value, want) => expect(journalUsageText(value)).toBe(want));

  it.each<[unknown, string]>([
    ['true', 'on'],
    ['false', 'off'],
    [true, 'on'],
    ['after 30 days', 'after 30 days'],
    ['', 'unknown'],
    [null, 'unknown'],
  ])('onOffText(%j) is %s', (value, want) => expect(onOffText(value)).toBe(want));
});

describe('formats of a locale other than US English', () => {
  it('come from the platform, as that locale writes them', async () => {
    vi.resetModules();
    vi.stubGlobal('navigator', { language: 'de-DE' });
    try {
      const f = await import('./format');
      const at = new Date(2026, 11, 17, 15, 4, 5);
      expect(f.formatDateTime(at.getTime())).toBe(
        new Intl.DateTimeFormat('de-DE', { year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric', second: 'numeric' }).format(at),
      );
      expect(f.formatNumber(1234.5)).toBe('1.234,5');
      // A session without a locale, or a name no formatter takes, writes US English.
      for (const language of ['c', 'POSIX', 'en_US.UTF-8', '']) {
        vi.resetModules();
        vi.stubGlobal('navigator', { language });
        const g = await import('./format');
        expect(g.formatDateTime(at.getTime())).toBe('12/17/2026, 3:04:05 PM');
        expect(g.formatNumber(1234.5)).toBe('1,234.5');
      }
    } finally {
      vi.unstubAllGlobals();
      vi.resetModules();
    }
  });
});

import { describe, expect, it } from 'vitest';
import {
  barWidth,
  canExtract,
  categoryColour,
  closeTab,
  EMPTY_SEARCH,
  extensionLabel,
  fileCount,
  folderLabel,
  joinPath,
  openTab,
  replaceTab,
  searchArgs,
  shareOf,
  shareText,
  shownTabs,
} from './model';

describe('paths', () => {
  it.each<[string, string, string]>([
    ['/', 'x', '/x'],
    ['/home/u', 'x', '/home/u/x'],
    ['/home/u/', 'x', '/home/u/x'],
  ])('%s + %s is %s', (folder, name, want) => expect(joinPath(folder, name)).toBe(want));

  it.each<[string, string]>([
    ['/', '/'],
    ['/home/ana', 'ana'],
    ['/home/ana/', 'ana'],
  ])('the tab of %s reads %s', (path, want) => expect(folderLabel(path)).toBe(want));

  it.each<[string, boolean]>([
    ['backup.TAR', true],
    ['a.tar.gz', true],
    ['a.tgz', true],
    ['a.Zst', true],
    ['a.tar.bak', false],
    ['zip', false],
    ['notes.txt', false],
  ])('%s extracts: %s', (name, want) => expect(canExtract(name)).toBe(want));
});

describe('folder tabs', () => {
  const start = '/home/ana';
  it('stands for one tab of the start folder until a second opens', () => {
    expect(shownTabs({ paths: [], active: 0 }, start)).toEqual([start]);
    expect(openTab({ paths: [], active: 0 }, start)).toEqual({ paths: [start, start], active: 1 });
  });
  it('closing the third of three makes the first active', () => {
    expect(closeTab({ paths: ['/a', '/b', '/c'], active: 2 }, start, 2)).toEqual({ paths: ['/a', '/b'], active: 0 });
  });
  it('a place replaces the active tab only', () => {
    expect(replaceTab({ paths: ['/a', '/b'], active: 1 }, start, '/media/usb')).toEqual({ paths: ['/a', '/media/usb'], active: 1 });
    expect(replaceTab({ paths: [], active: 0 }, start, '/')).toEqual({ paths: ['/'], active: 0 });
  });
});

describe('search object', () => {
  it.each<[string, Partial<typeof EMPTY_SEARCH>, Record<string, unknown>]>([
    ['empty boxes leave their keys out and take the default folder', {}, { path: '/home/ana', name: '', ext: '', type: 'any', hidden: false }],
    ['MB become bytes', { min: '1.5', max: '' }, { min_size: 1572864 }],
    ['MB become whole bytes', { min: '1.3', max: '' }, { min_size: 1363149 }],
    ['text that is no number goes as null', { max: 'ten' }, { max_size: null }],
    ['days go as numbers', { within: '7', before: '30' }, { modified_within_days: 7, modified_before_days: 30 }],
    ['a typed folder wins', { folder: '/srv', type: 'dir', hidden: true }, { path: '/srv', type: 'dir', hidden: true }],
  ])('%s', (_label, form, want) => {
    const args = searchArgs({ ...EMPTY_SEARCH, ...form }, '/home/ana') as unknown as Record<string, unknown>;
    expect(args).toMatchObject(want);
    if (!form.max) expect(args).not.toHaveProperty('max_size');
  });
});

describe('file-type shares', () => {
  it.each<[number, number, string, string]>([
    [5, 10_000, '<0.1%', '0.5%'],
    [10, 10_000, '0.1%', '0.5%'],
    [2500, 10_000, '25.0%', '25%'],
    [3, 0, '<0.1%', '0.5%'],
  ])('%i of %i reads %s with a bar of %s', (size, total, text, bar) => {
    const share = shareOf(size, total);
    expect(shareText(share)).toBe(text);
    expect(barWidth(share)).toBe(bar);
  });

  it.each<[string, string]>([
    ['(none)', '(no extension)'],
    ['pdf', '.pdf'],
  ])('extension %s reads %s', (ext, want) => expect(extensionLabel(ext)).toBe(want));

  it.each<[string, string]>([
    ['Images', '#005A9C'],
    ['No extension', '#A0AEC0'],
    ['Something new', '#94A3B8'],
    ['constructor', '#94A3B8'],
  ])('%s is drawn in %s', (cat, colour) => expect(categoryColour(cat)).toBe(colour));

  it.each<[number, RegExp]>([
    [1, /^1 file$/],
    [0, /^0 files$/],
    [12345, /^12.?345 files$/],
  ])('%i reads as a file count', (n, want) => expect(fileCount(n)).toMatch(want));
});

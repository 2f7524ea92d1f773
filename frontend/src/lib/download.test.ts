import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { handleDownloadEvent, saveFile } from './download';
import { useUiStore } from './store';

const toasts = () => useUiStore.getState().toasts.map((t) => ({ variant: t.variant, title: t.title, body: t.body }));

beforeEach(() => {
  useUiStore.setState({ toasts: [] });
});
afterEach(() => {
  delete window.__ZORQ__;
  vi.restoreAllMocks();
});

describe('handleDownloadEvent', () => {
  it.each<[string, unknown, { variant: string; title: string; body?: string }[]]>([
    ['a saved file names its path', { name: 'logs-1.txt', path: '/home/u/Downloads/logs-1 (1).txt' }, [
      { variant: 'success', title: 'Download saved', body: '/home/u/Downloads/logs-1 (1).txt' },
    ]],
    ['a failure says why', { name: 'logs-1.txt', error: 'No space left on device' }, [
      { variant: 'error', title: 'Download failed', body: 'logs-1.txt: No space left on device' },
    ]],
    ['a failure without a reason still says it failed', { name: 'x.json' }, [
      { variant: 'error', title: 'Download failed', body: 'x.json: The file could not be saved.' },
    ]],
    ['a payload that is no object is ignored', 'junk', []],
  ])('%s', (_name, event, want) => {
    handleDownloadEvent(event as never);
    expect(toasts()).toEqual(want);
  });
});

describe('saveFile', () => {
  function capture() {
    const clicked: { name: string; href: string }[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push({ name: this.download, href: this.href });
    });
    const blobs: Blob[] = [];
    URL.createObjectURL = vi.fn((b: Blob) => {
      blobs.push(b);
      return 'blob:zorq://app/1';
    });
    URL.revokeObjectURL = vi.fn();
    return { clicked, blobs };
  }

  it('hands the content to the web view as a download under its name', async () => {
    window.__ZORQ__ = { invoke: vi.fn(), listen: vi.fn() };
    const { clicked, blobs } = capture();
    saveFile('logs-5.txt', 'a\nb', 'text/plain');
    expect(clicked).toEqual([{ name: 'logs-5.txt', href: 'blob:zorq://app/1' }]);
    expect(await blobs[0].text()).toBe('a\nb');
    expect(blobs[0].type).toBe('text/plain');
    // In the window the toast waits for the shell's report with the path.
    expect(toasts()).toEqual([]);
    expect(document.querySelector('a[download]')).toBeNull();
  });

  it('outside the window tells that the browser saved it', () => {
    const { clicked } = capture();
    saveFile('inventory.json', '{}', 'application/json');
    expect(clicked).toHaveLength(1);
    expect(toasts()).toEqual([{ variant: 'info', title: 'Downloaded inventory.json', body: 'Saved by the browser in its download folder.' }]);
  });
});

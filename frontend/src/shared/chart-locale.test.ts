import { afterEach, describe, expect, it, vi } from 'vitest';

describe('the chart engine under a language tag the script engine refuses', () => {
  afterEach(() => {
    vi.restoreAllMocks();
    vi.resetModules();
  });

  it.each(['C', 'en-US'])('loads with navigator.language %s', async (tag) => {
    vi.spyOn(navigator, 'language', 'get').mockReturnValue(tag);
    vi.resetModules();
    const mod = await import('./chart-time');
    expect(typeof mod.timeChart).toBe('function');
    expect(() => new Intl.NumberFormat(navigator.language)).not.toThrow();
  });
});

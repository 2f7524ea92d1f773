import { vi } from 'vitest';

// jsdom has no canvas: every test sees this recorder in place of the chart engine.
export interface FakeChart {
  setOption: ReturnType<typeof vi.fn>;
  resize: ReturnType<typeof vi.fn>;
  dispose: ReturnType<typeof vi.fn>;
}

export const fakeCharts: FakeChart[] = [];

export const init = vi.fn((): FakeChart => {
  const c = { setOption: vi.fn(), resize: vi.fn(), dispose: vi.fn() };
  fakeCharts.push(c);
  return c;
});

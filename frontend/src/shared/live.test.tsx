// Live elements take a sample band by band: band 0 at once, each higher band
// in its own frame after it, so no frame repaints the whole page.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, render, screen } from '@testing-library/react';
import { useUiStore } from '@/lib/store';
import type { MetricsSample } from '@/lib/types';
import { LiveBar, LiveText, LiveZone } from './live';

let frames: FrameRequestCallback[] = [];
/** Runs the callbacks of one frame (those asked for during it wait for the next). */
const frame = () =>
  act(() => {
    const now = frames;
    frames = [];
    for (const f of now) f(performance.now());
  });

const push = (cpu: number) => act(() => useUiStore.getState().pushMetrics({ ts: Date.now(), cpu, per_core: [cpu] } as MetricsSample));
const cpuText = (s: { metrics: MetricsSample | null }) => `cpu ${s.metrics?.cpu ?? '-'}`;
const cpuValue = (s: { metrics: MetricsSample | null }) => s.metrics?.cpu ?? null;

beforeEach(() => {
  frames = [];
  vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => frames.push(f));
});
afterEach(() => vi.unstubAllGlobals());

function Bands() {
  return (
    <>
      <LiveText text={cpuText} testId="band-0" />
      <LiveZone.Provider value={1}>
        <LiveText text={cpuText} testId="band-1" />
      </LiveZone.Provider>
      <LiveZone.Provider value={2}>
        <LiveText text={cpuText} testId="band-2" />
        <LiveBar value={cpuValue} tone={() => 'bg-primary'} label="cpu" />
      </LiveZone.Provider>
    </>
  );
}

const shown = () => ['band-0', 'band-1', 'band-2'].map((id) => screen.getByTestId(id).textContent);

describe('live bands', () => {
  it('write a sample band 0 at once, then one band a frame, lowest first', () => {
    push(5);
    render(<Bands />);
    expect(shown()).toEqual(['cpu 5', 'cpu 5', 'cpu 5']);

    push(7);
    expect(shown()).toEqual(['cpu 7', 'cpu 5', 'cpu 5']);
    // The first frame paints what band 0 wrote.
    frame();
    expect(shown()).toEqual(['cpu 7', 'cpu 5', 'cpu 5']);
    frame();
    expect(shown()).toEqual(['cpu 7', 'cpu 7', 'cpu 5']);
    expect(screen.getByRole('progressbar')).toHaveAttribute('aria-valuenow', '5');
    frame();
    expect(shown()).toEqual(['cpu 7', 'cpu 7', 'cpu 7']);
    expect(screen.getByRole('progressbar')).toHaveAttribute('aria-valuenow', '7');
    frame();
    expect(frames).toHaveLength(0);
  });

  it('write only the newest of samples that come before their frame, and start again after a drained queue', () => {
    push(1);
    render(<Bands />);
    push(2);
    push(3);
    for (let i = 0; i < 4; i++) frame();
    expect(shown()).toEqual(['cpu 3', 'cpu 3', 'cpu 3']);
    push(4);
    for (let i = 0; i < 4; i++) frame();
    expect(shown()).toEqual(['cpu 4', 'cpu 4', 'cpu 4']);
  });

  it('drop the writes of an element that goes before its frame', () => {
    push(1);
    const { unmount } = render(<Bands />);
    push(2);
    unmount();
    expect(() => {
      for (let i = 0; i < 4; i++) frame();
    }).not.toThrow();
    expect(frames).toHaveLength(0);
  });
});

describe('live bar', () => {
  it('leaves the bar untouched when a new value shows the same', () => {
    push(120);
    render(<LiveBar value={cpuValue} tone={() => 'bg-primary'} label="cpu" />);
    const bar = screen.getByRole('progressbar');
    expect(bar).toHaveAttribute('aria-valuenow', '100');
    const writes: MutationRecord[] = [];
    const watch = new MutationObserver((list) => writes.push(...list));
    watch.observe(bar, { subtree: true, attributes: true });
    push(130);
    push(100);
    expect(watch.takeRecords().concat(writes)).toEqual([]);
    push(50);
    expect(bar).toHaveAttribute('aria-valuenow', '50');
    expect((bar.firstElementChild as HTMLElement).style.width).toBe('50%');
    watch.disconnect();
  });
});

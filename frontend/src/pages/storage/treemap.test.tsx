import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Treemap } from './treemap';

// The box's resize notice, handed out when the test says the page is laid out.
let notices: ResizeObserverCallback[] = [];
class Notices {
  constructor(cb: ResizeObserverCallback) {
    notices.push(cb);
  }
  observe() {}
  unobserve() {}
  disconnect() {}
}
const laidOut = (width: number) =>
  act(() => {
    for (const cb of notices) cb([{ contentRect: { width } } as ResizeObserverEntry], {} as ResizeObserver);
  });

const BIG = [{ name: 'big.bin', value: 120e6 }, { name: 'small', value: 1e6 }];
const OTHER = [{ name: 'video.mkv', value: 90e6 }, { name: 'tiny', value: 1e6 }];

describe('Treemap', () => {
  afterEach(() => {
    notices = [];
    vi.unstubAllGlobals();
  });

  function setup(tiles = BIG) {
    vi.stubGlobal('ResizeObserver', Notices);
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    const view = render(<Treemap tiles={tiles} ariaLabel="Directory size treemap" />);
    const canvas = screen.getByRole('img', { name: 'Directory size treemap' }).querySelector('canvas')!;
    vi.spyOn(canvas, 'getBoundingClientRect').mockReturnValue({ left: 0, top: 0, width: 400, height: 360 } as DOMRect);
    return { canvas, view };
  }

  it('names the tile under a pointer that came before the tiles were drawn', () => {
    const { canvas } = setup();
    // The pointer arrives while the page is still being laid out: no tiles yet.
    fireEvent.mouseMove(canvas, { clientX: 150, clientY: 180 });
    expect(screen.queryByText('big.bin')).toBeNull();
    laidOut(400);
    expect(screen.getByText('big.bin')).toBeInTheDocument();
  });

  it('a new drawing names the tile now under a resting pointer, and none once it has left', () => {
    const { canvas, view } = setup();
    laidOut(400);
    fireEvent.mouseMove(canvas, { clientX: 150, clientY: 180 });
    expect(screen.getByText('big.bin')).toBeInTheDocument();
    view.rerender(<Treemap tiles={OTHER} ariaLabel="Directory size treemap" />);
    expect(screen.queryByText('big.bin')).toBeNull();
    expect(screen.getByText('video.mkv')).toBeInTheDocument();
    fireEvent.mouseLeave(canvas);
    view.rerender(<Treemap tiles={BIG} ariaLabel="Directory size treemap" />);
    expect(screen.queryByText('big.bin')).toBeNull();
  });
});

import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useUiStore } from '@/lib/store';
import { LazyHelpCard } from './lazy';

// The card's code arrives when the test lets it: a right click can land
// while it is on the way, as on a busy machine.
const gate = vi.hoisted(() => {
  let open: () => void = () => {};
  const arrived = new Promise<void>((resolve) => {
    open = resolve;
  });
  return { arrived, open: () => open() };
});
vi.mock('./HelpCard', async (importOriginal) => {
  await gate.arrived;
  return importOriginal();
});

describe('LazyHelpCard', () => {
  it('keeps a right click made while the card is loading and opens it once the card is there', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const idle = window.requestIdleCallback;
    // No idle callback in this view: the load starts on its timer.
    (window as { requestIdleCallback?: unknown }).requestIdleCallback = undefined;
    try {
      useUiStore.setState({ page: 'dashboard' });
      render(
        <div>
          <div className="surface" data-help="CPU">
            <b data-testid="value">37%</b>
          </div>
          <LazyHelpCard />
        </div>,
      );
      // The load has started; the card's code has not arrived.
      await act(async () => {
        vi.advanceTimersByTime(1000);
      });
      const e = fireEvent.contextMenu(screen.getByTestId('value'), { clientX: 40, clientY: 50 });
      expect(e).toBe(false); // not handed to the browser's own menu, nor lost
      vi.useRealTimers();
      gate.open();
      await waitFor(() => expect(screen.getByRole('dialog')).toHaveAccessibleName('Help: CPU usage'));
      // Once the card listens, a click is its own alone: one card, no replay loop.
      fireEvent.keyDown(window, { key: 'Escape' });
      expect(screen.queryByRole('dialog')).toBeNull();
      fireEvent.contextMenu(screen.getByTestId('value'), { clientX: 40, clientY: 50 });
      await waitFor(() => expect(screen.getAllByRole('dialog')).toHaveLength(1));
    } finally {
      vi.useRealTimers();
      window.requestIdleCallback = idle;
    }
  });
});

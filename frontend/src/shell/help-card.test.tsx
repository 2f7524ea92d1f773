import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { useUiStore } from '@/lib/store';
import { HelpCard } from './HelpCard';

function setup() {
  useUiStore.setState({ page: 'dashboard' });
  return render(
    <div>
      <div className="surface" data-help="CPU" data-testid="tile">
        <span className="eyebrow">CPU</span>
        <b data-testid="value">37%</b>
      </div>
      <button type="button" data-testid="odd">
        Quarterly figures
      </button>
      <div data-testid="empty" />
      <input aria-label="Filter rows" data-testid="field" />
      <HelpCard />
    </div>,
  );
}

const card = () => screen.queryByRole('dialog');

describe('HelpCard', () => {
  it('opens the term of a tile and closes on Escape', async () => {
    setup();
    const e = fireEvent.contextMenu(screen.getByTestId('value'), { clientX: 40, clientY: 50 });
    expect(e).toBe(false); // the browser's menu is suppressed
    await waitFor(() => expect(card()).toHaveAccessibleName('Help: CPU usage'));
    expect(card()).toHaveTextContent('What it is');
    expect(card()).toHaveTextContent('Healthy: 0–60% for normal desktop use');
    expect(card()).not.toHaveTextContent('page help');
    await waitFor(() => expect(card()).toHaveFocus());
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(card()).toBeNull();
  });

  it('falls back to the page guide and names the label that matched nothing', async () => {
    setup();
    fireEvent.contextMenu(screen.getByTestId('odd'), { clientX: 40, clientY: 50 });
    await waitFor(() => expect(card()).toHaveAccessibleName('Help: Dashboard'));
    expect(card()).toHaveTextContent('Page · page help');
    expect(card()).toHaveTextContent('No specific help for “Quarterly figures” — showing this page’s guide');
    // On empty background there is no label to name.
    fireEvent.mouseDown(document.body);
    fireEvent.contextMenu(screen.getByTestId('empty'), { clientX: 40, clientY: 50 });
    await waitFor(() => expect(card()).toHaveAccessibleName('Help: Dashboard'));
    expect(card()).not.toHaveTextContent('page help');
    expect(card()).not.toHaveTextContent('No specific help');
  });

  it('stays open for gestures inside it and closes on a press, wheel or page change outside', async () => {
    setup();
    fireEvent.contextMenu(screen.getByTestId('value'), { clientX: 40, clientY: 50 });
    await waitFor(() => expect(card()).not.toBeNull());
    fireEvent.wheel(card()!);
    fireEvent.mouseDown(card()!);
    expect(fireEvent.contextMenu(card()!)).toBe(false);
    fireEvent.keyDown(card()!, { key: 'ArrowDown' });
    expect(card()).toHaveAccessibleName('Help: CPU usage');
    fireEvent.wheel(screen.getByTestId('empty'));
    expect(card()).toBeNull();

    fireEvent.contextMenu(screen.getByTestId('value'), { clientX: 40, clientY: 50 });
    await waitFor(() => expect(card()).not.toBeNull());
    fireEvent.keyDown(document.body, { key: 'PageDown' });
    expect(card()).toBeNull();

    fireEvent.contextMenu(screen.getByTestId('value'), { clientX: 40, clientY: 50 });
    await waitFor(() => expect(card()).not.toBeNull());
    act(() => useUiStore.getState().navigate('storage'));
    expect(card()).toBeNull();
  });

  it('"All help" opens the About page', async () => {
    setup();
    fireEvent.contextMenu(screen.getByTestId('value'), { clientX: 40, clientY: 50 });
    await waitFor(() => expect(card()).not.toBeNull());
    fireEvent.click(screen.getByRole('button', { name: 'All help' }));
    expect(card()).toBeNull();
    expect(useUiStore.getState().page).toBe('about');
  });

  it('leaves the browser its own menu in a text field', async () => {
    setup();
    expect(fireEvent.contextMenu(screen.getByTestId('field'))).toBe(true);
    await new Promise((r) => setTimeout(r, 20));
    expect(card()).toBeNull();
  });
});

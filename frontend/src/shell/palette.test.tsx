import { describe, expect, it } from 'vitest';
import { act, fireEvent, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { navigationTable } from '@/lib/pages';
import { useUiStore } from '@/lib/store';
import { installMockBridge } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import { filterRows, highlightParts, paletteRows } from './CommandPalette';
import { LazyCommandPalette } from './lazy';

const store = () => useUiStore.getState();
const ids = (query: string, windows = false) => filterRows(paletteRows(navigationTable(windows)), query).map((r) => r.id);

describe('palette filter', () => {
  it.each<[string, string, boolean, string[]]>([
    ['an empty query', '', false, navigationTable(false).map((p) => p.id)],
    ['"net" (label and an identifier)', 'net', false, ['network']],
    ['"system" (a group and a label)', '  System ', false, ['hardware', 'storage', 'performance', 'services', 'power', 'drivers', 'peripherals', 'settings']],
    ['"system" on Windows', 'system', true, ['hardware', 'storage', 'performance']],
    ['"protection" (a group only)', 'protection', false, ['security', 'backup', 'network', 'users']],
    ['"virtual" (an identifier only)', 'virtual', false, ['virtualization']],
    ['"disk" (nothing)', 'disk', false, []],
  ])('%s', (_l, query, windows, expected) => {
    expect(ids(query, windows)).toEqual(expected);
  });

  it.each<[string, string, [string, string, string] | null]>([
    ['Network', 'net', ['', 'Net', 'work']],
    ['Security & Privacy', 'PRIV', ['Security & ', 'Priv', 'acy']],
    ['Security & Privacy', 'protection', null],
    ['Network', '', null],
  ])('highlights in %j for %j', (label, query, parts) => {
    expect(highlightParts(label, query)).toEqual(parts);
  });
});

describe('palette', () => {
  function setup() {
    installMockBridge();
    return renderWithClient(<LazyCommandPalette />);
  }

  it.each<[string, boolean]>([
    ['{Control>}k{/Control}', true],
    ['{Meta>}K{/Meta}', true],
    ['k', false],
  ])('%s toggles it', async (keys, toggles) => {
    setup();
    await userEvent.keyboard(keys);
    expect(store().palette).toBe(toggles);
    if (!toggles) return;
    expect(await screen.findByRole('dialog', { name: 'Jump to module' })).toBeInTheDocument();
    await userEvent.keyboard(keys);
    expect(store().palette).toBe(false);
  });

  it('opens a page with Enter, wraps with the arrows, and marks the current page', async () => {
    setup();
    act(() => store().setPalette(true));
    const input = await screen.findByRole('combobox', { name: 'Search modules' });
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(input).toHaveFocus();
    expect(screen.getByRole('option', { name: /Dashboard/ })).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByRole('option', { name: /Dashboard/ })).toHaveTextContent('Current');
    await userEvent.keyboard('{ArrowUp}');
    expect(input).toHaveAttribute('aria-activedescendant', 'pal-about');
    await userEvent.keyboard('{ArrowDown}');
    expect(input).toHaveAttribute('aria-activedescendant', 'pal-dashboard');
    await userEvent.keyboard('{Tab}{Tab}');
    expect(input).toHaveAttribute('aria-activedescendant', 'pal-reports');
    await userEvent.keyboard('{Shift>}{Tab}{/Shift}');
    expect(input).toHaveAttribute('aria-activedescendant', 'pal-alerts');

    await userEvent.type(input, 'net');
    const option = screen.getByRole('option', { name: /Network/ });
    expect(option.querySelector('mark')).toHaveTextContent('Net');
    expect(screen.getByText('1 module')).toBeInTheDocument();
    await userEvent.keyboard('{Enter}');
    expect(store().page).toBe('network');
    expect(localStorage.getItem('zorq.page')).toBe('network');
    expect(store().palette).toBe(false);
  });

  it('shows the no-match text and does nothing on Enter', async () => {
    setup();
    act(() => store().setPalette(true));
    const input = await screen.findByRole('combobox');
    await userEvent.type(input, 'disk');
    expect(screen.getByText('No modules match “disk”')).toBeInTheDocument();
    expect(screen.getByText('Try a different word, like “disk” or “network”.')).toBeInTheDocument();
    expect(screen.getByText('0 modules')).toBeInTheDocument();
    await userEvent.keyboard('{Enter}');
    expect(store().palette).toBe(true);
    expect(store().page).toBe('dashboard');
    await userEvent.click(screen.getByRole('button', { name: 'Clear search' }));
    expect(input).toHaveValue('');
    expect(screen.getByText('27 modules')).toBeInTheDocument();
    await userEvent.keyboard('{Escape}');
    expect(store().palette).toBe(false);
  });

  it('opens afresh with an empty query', async () => {
    setup();
    act(() => store().setPalette(true));
    await userEvent.type(await screen.findByRole('combobox'), 'sto');
    act(() => store().setPalette(false));
    act(() => store().setPalette(true));
    expect(await screen.findByRole('combobox')).toHaveValue('');
  });

  it('a click on a row opens its page; the pointer selects', async () => {
    setup();
    act(() => store().setPalette(true));
    const row = await screen.findByRole('option', { name: /Files/ });
    fireEvent.mouseMove(row);
    expect(row).toHaveAttribute('aria-selected', 'true');
    await userEvent.click(row);
    expect(store().page).toBe('files');
  });
});

import { describe, expect, it } from 'vitest';
import { fireEvent, screen } from '@testing-library/react';
import { renderWithClient } from '@/test/render';
import { ReportValueView } from './report-value-view';

describe('ReportValueView', () => {
  it.each<[unknown, string]>([
    [null, 'Not available'],
    [undefined, 'Not available'],
    [[], 'none'],
    [['a', 1, true], 'a, 1, true'],
    [42, '42'],
  ])('%j reads %s', (value, text) => {
    const { container } = renderWithClient(<ReportValueView value={value} />);
    expect(container.textContent).toBe(text);
  });

  it('draws plain members as a grid, nested ones under their headings, and a JSON block from depth 3', () => {
    const value = { host_name: 'box', storage: { mounts: { root: { deep: { x: 1 } } } } };
    const { container } = renderWithClient(<ReportValueView value={value} />);
    expect(screen.getByText('Host name')).toBeTruthy();
    expect(screen.getByText('box')).toBeTruthy();
    // Depth 0 is open; deeper blocks start closed.
    fireEvent.click(screen.getByText('Mounts'));
    fireEvent.click(screen.getByText('Root'));
    const pre = container.querySelector('pre');
    expect(pre?.textContent?.replace(/\s/g, '')).toBe('{"x":1}');
  });

  it('a list of records gets a filter box only above 20 rows, and says how many members it leaves out', () => {
    const rows = (n: number) => Array.from({ length: n }, (_v, i) => ({ name: `r${i}`, detail: { size: i } }));
    const { unmount } = renderWithClient(<ReportValueView value={{ list: rows(20) }} />);
    expect(screen.queryByLabelText('Filter rows')).toBeNull();
    expect(screen.getByText(/\+1 more fields/)).toBeTruthy();
    expect(screen.getAllByRole('button', { name: 'All fields' })).toHaveLength(20);
    unmount();
    renderWithClient(<ReportValueView value={{ list: rows(21) }} />);
    expect(screen.getByLabelText('Filter rows')).toBeTruthy();
  });

  it('"All fields" shows the whole row as labelled values, nested members included, no JSON', () => {
    renderWithClient(<ReportValueView value={[{ name: 'a', detail: { size: 7 } }]} />);
    fireEvent.click(screen.getByRole('button', { name: 'All fields' }));
    const text = screen.getByRole('dialog').textContent ?? '';
    expect(text).toContain('Detail');
    expect(text).toMatch(/size\s*7/i);
    expect(text).not.toContain('"size"');
  });
});

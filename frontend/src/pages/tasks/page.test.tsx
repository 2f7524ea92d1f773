import { describe, expect, it } from 'vitest';
import { act, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { installMockBridge } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import { useUiStore } from '@/lib/store';
import type { Task } from '@/lib/types';
import TasksPage from './index';

// A loaded machine renders slowly: waits allow for it.
const WAIT = { timeout: 5000 };

const env = (data: unknown) => ({ _availability: { status: 'available' }, data, collected_at: '2026-12-15T09:00:00+00:00' });

const entry = (id: string, result: string, extra: Record<string, unknown> = {}) => ({
  id,
  ts: '2026-12-15T09:00:00+00:00',
  module: 'processes',
  action: 'process_signal',
  title: `Op ${id}`,
  result,
  verification: 'verified',
  privileged: false,
  duration_ms: 1500,
  user: 'ana',
  ...extra,
});

describe('Tasks & History', { timeout: 20_000 }, () => {
  it('opens on the operation history and filters by result', async () => {
    installMockBridge({ queries: { 'app.history': env([entry('a', 'success'), entry('b', 'partial'), entry('c', 'failed')]) } });
    renderWithClient(<TasksPage />);
    expect(await screen.findByText('Op a', undefined, WAIT)).toBeInTheDocument();
    expect(screen.getAllByText('1.5 s')).toHaveLength(3);
    await userEvent.click(screen.getByRole('combobox', { name: 'Result' }));
    await userEvent.click(await screen.findByRole('option', { name: 'Partial (verification failed)' }, WAIT));
    expect(screen.queryByText('Op a')).not.toBeInTheDocument();
    expect(screen.getByText('Op b')).toBeInTheDocument();
  });

  it('shows before and after only for an entry that has them, in words, and no error on a success', async () => {
    installMockBridge({
      queries: {
        'app.history': env([
          entry('a', 'success', { before: null, after: null, error: null, recovery: null }),
          entry('b', 'success', { before: { nice: 0 }, after: { nice: 10 } }),
        ]),
      },
    });
    renderWithClient(<TasksPage />);
    await userEvent.click(await screen.findByText('Op a', undefined, WAIT));
    expect(await screen.findByRole('dialog', undefined, WAIT)).toBeInTheDocument();
    expect(screen.queryByText('Before')).not.toBeInTheDocument();
    expect(screen.queryByText('Error')).not.toBeInTheDocument();
    expect(screen.getByRole('dialog').textContent).not.toMatch(/null|Not available/);
    await userEvent.keyboard('{Escape}');
    await userEvent.click(await screen.findByText('Op b', undefined, WAIT));
    expect(await screen.findByText('Before', undefined, WAIT)).toBeInTheDocument();
    expect(screen.getByText('After')).toBeInTheDocument();
    expect(screen.getByText('Nice: 10')).toBeInTheDocument();
  });

  it('lists no session tasks while the history has entries, and offers Cancel only where it can work', async () => {
    installMockBridge({ queries: { 'app.history': env([entry('a', 'success')]) } });
    renderWithClient(<TasksPage />);
    await userEvent.click(screen.getByRole('tab', { name: 'Background tasks' }));
    expect(screen.getByText('No background tasks in this session.')).toBeInTheDocument();
    const t = (id: string, cancellable: boolean): Task => ({
      id,
      title: `Task ${id}`,
      module: 'm',
      status: 'running',
      progress: 40,
      stage: 'copying',
      log: [],
      started: '2026-12-15T09:00:00+00:00',
      cancellable,
      result: null,
      error: null,
    });
    act(() => useUiStore.getState().setTasks([t('x', true), t('y', false)]));
    expect(screen.getAllByRole('button', { name: 'Cancel' })).toHaveLength(1);
  });
});

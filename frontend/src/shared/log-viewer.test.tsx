import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { installMockBridge } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import { LogViewer } from './log-viewer';

const env = (data: unknown, availability: Record<string, string> = { status: 'available' }) => ({
  _availability: availability,
  data,
  collected_at: '2026-12-15T09:00:00Z',
});
const row = (message: string, level = 'info') => ({ ts: 1_765_000_000, level, unit: 'ssh.service', ident: 'sshd', message });

const messages = () =>
  screen
    .getAllByRole('row')
    .slice(1)
    .map((r) => within(r).getAllByRole('cell')[3].textContent);

afterEach(() => {
  vi.useRealTimers();
  delete window.__ZORQ__;
});

describe('LogViewer', () => {
  it('following polls after the cursor every 2 s and puts new entries first', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const polls: Record<string, unknown>[] = [];
    let base = 'first answer';
    const bridge = installMockBridge({
      queries: {
        'logs.query': (args: Record<string, unknown>) => {
          if (!args.cursor) return env({ entries: [row(base)], cursor: 'c1', count: 1 });
          polls.push(args);
          return env({ entries: [row(`live ${polls.length}`)], cursor: `c${polls.length + 1}`, count: 1 });
        },
      },
    });
    const { client } = renderWithClient(<LogViewer />);
    await screen.findByText('first answer');
    expect(bridge.queryCalls('logs.query')[0][1].args).toMatchObject({ since: '-1d', lines: 500 });

    await userEvent.click(screen.getByRole('button', { name: 'Follow live' }));
    expect(screen.getByRole('button', { name: 'Following' })).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTime(2000));
    await screen.findByText('live 1');
    await act(async () => vi.advanceTimersByTime(2000));
    await screen.findByText('live 2');
    expect(polls).toEqual([
      expect.objectContaining({ since: '', cursor: 'c1', lines: 200 }),
      expect.objectContaining({ since: '', cursor: 'c2', lines: 200 }),
    ]);
    expect(messages()).toEqual(['live 2', 'live 1', 'first answer']);

    // Stopping ends the polls.
    await userEvent.click(screen.getByRole('button', { name: 'Following' }));
    await act(async () => vi.advanceTimersByTime(6000));
    expect(polls).toHaveLength(2);

    // A changed answer (the header's Refresh) drops what following gathered.
    base = 'refreshed';
    await act(() => client.invalidateQueries());
    await screen.findByText('refreshed');
    expect(messages()).toEqual(['refreshed']);
  });

  it('a failed poll is ignored and the next one runs', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    let n = 0;
    installMockBridge({
      queries: {
        'logs.query': (args: Record<string, unknown>) => {
          if (!args.cursor) return env({ entries: [row('base')], cursor: 'c1', count: 1 });
          n += 1;
          if (n === 1) throw new Error('journal busy');
          return env({ entries: [row('after failure')], cursor: 'c9', count: 1 });
        },
      },
    });
    renderWithClient(<LogViewer />);
    await screen.findByText('base');
    await userEvent.click(screen.getByRole('button', { name: 'Follow live' }));
    await act(async () => vi.advanceTimersByTime(4000));
    await screen.findByText('after failure');
  });

  it('Apply runs the form as typed; a refused filter shows its reason as the title and keeps the form', async () => {
    const bridge = installMockBridge({
      queries: {
        'logs.query': (args: Record<string, unknown>) =>
          args.unit === 'bad unit!' ? env(null, { status: 'unsupported', reason: 'Invalid unit' }) : env({ entries: [row('ok')], cursor: 'c', count: 1 }),
      },
    });
    renderWithClient(<LogViewer />);
    await screen.findByText('ok');
    await userEvent.type(screen.getByLabelText('Service unit'), 'bad unit!');
    // Typing alone changes nothing.
    expect(bridge.queryCalls('logs.query')).toHaveLength(1);
    await userEvent.click(screen.getByRole('button', { name: 'Apply' }));
    const panel = (await screen.findByText('Invalid unit')).closest('[data-status]');
    expect(panel).toHaveAttribute('data-status', 'unsupported');
    expect(screen.queryByText('Not available on this system')).not.toBeInTheDocument();
    expect(screen.getByLabelText('Service unit')).toHaveValue('bad unit!');
    expect(screen.getByRole('button', { name: 'Export' })).toBeDisabled();
  });

  it('a boot viewer starts from its initial values', async () => {
    const bridge = installMockBridge({ queries: { 'logs.query': env({ entries: [], cursor: null, count: 0 }) } });
    renderWithClient(<LogViewer initial={{ source: 'boot', boot: 'abc', since: '' }} />);
    await waitFor(() => expect(bridge.queryCalls('logs.query')).toHaveLength(1));
    expect(bridge.queryCalls('logs.query')[0][1].args).toMatchObject({ source: 'boot', boot: 'abc', since: '' });
    expect(await screen.findByText('Nothing to show here.')).toBeInTheDocument();
  });
});

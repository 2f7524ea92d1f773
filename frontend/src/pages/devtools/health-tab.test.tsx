import { describe, expect, it } from 'vitest';
import { act, configure, screen, waitFor } from '@testing-library/react';
import { envelope } from '@/test/fixtures';
import { installMockBridge } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import { HealthTab } from './health-tab';

// The page modules load slowly on a busy machine the first time.
configure({ asyncUtilTimeout: 5000 });

const pipx = { tool: 'pipx', installed: ['black 24.1.0'] };
const npm = { tool: 'npm global packages', outdated: { eslint: { current: '8.0.0', latest: '9.0.0' } } };

describe('Tool update check', () => {
  it('shows each tool as its check answers, then the whole reply', async () => {
    let finish: (v: unknown) => void = () => {};
    const bridge = installMockBridge({
      queries: {
        'devtools.health': envelope({ checks: [] }),
        'devtools.updates': () => new Promise((resolve) => (finish = resolve)),
      },
    });
    renderWithClient(<HealthTab />);
    await waitFor(() => expect(bridge.listenerCount('devtools_updates_progress')).toBe(1));
    expect(screen.getByRole('status')).toHaveTextContent('Checking…');
    act(() => bridge.emit('devtools_updates_progress', { check: pipx, done: 1, total: 4 }));
    // A missing tool is done without a row.
    act(() => bridge.emit('devtools_updates_progress', { done: 2, total: 4 }));
    // The same tool told again shows once.
    act(() => bridge.emit('devtools_updates_progress', { check: pipx, done: 1, total: 4 }));
    expect(screen.getByRole('status')).toHaveTextContent('Checking… 2 of 4 checks answered');
    expect(screen.getAllByText('pipx')).toHaveLength(1);
    expect(screen.getByText(/black 24\.1\.0/)).toBeInTheDocument();
    act(() => finish(envelope({ checks: [npm, pipx], note: 'Tool updates are performed with each tool’s own updater.' })));
    expect(await screen.findByText('npm global packages')).toBeInTheDocument();
    expect(screen.getByText(/own updater/)).toBeInTheDocument();
    await waitFor(() => expect(bridge.listenerCount('devtools_updates_progress')).toBe(0));
  });
});

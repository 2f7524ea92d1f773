import { describe, expect, it } from 'vitest';
import { screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useUiStore } from '@/lib/store';
import { envelope } from '@/test/fixtures';
import { installMockBridge, Reject } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import { requestReport } from '@/shared/report-request';
import ReportsPage from './index';

const catalogue = envelope([
  { kind: 'weekly', name: 'Weekly health' },
  { kind: 'storage_usage', name: 'Storage usage' },
]);
const report = envelope({ kind: 'weekly', title: 'Weekly health', generated: '2026-12-15T09:00:00Z', host: 'box', sections: { storage: [{ mount: '/', used: 1 }] }, unavailable: [] });

describe('a report asked for by another page', () => {
  it('opens with that kind chosen, and generates it', async () => {
    const bridge = installMockBridge({
      queries: {
        'reports.list': envelope([
          { kind: 'weekly', name: 'Weekly health' },
          { kind: 'devenv', name: 'Developer environment' },
        ]),
        'reports.generate': report,
      },
    });
    requestReport('devenv');
    renderWithClient(<ReportsPage />);
    const box = await screen.findByRole('combobox', { name: 'Report type' });
    await waitFor(() => expect(box).toHaveTextContent('Developer environment'));
    await userEvent.click(screen.getByRole('button', { name: 'Generate' }));
    await waitFor(() => expect(bridge.queryCalls('reports.generate').map(([, a]) => (a as { args?: { kind?: string } }).args?.kind)).toContain('devenv'));
  });
});

describe('generate and export', () => {
  it('each Generate press is a new run; export needs a submitted folder and shows its error or its toast', async () => {
    const user = userEvent.setup();
    let fail = true;
    const bridge = installMockBridge({
      queries: {
        'reports.list': catalogue,
        'reports.generate': report,
        'files.places': envelope([{ name: 'Home', path: '/home/u', kind: 'home' }]),
        'files.list': envelope({ entries: [] }),
        'reports.export': () =>
          fail
            ? new Reject({ code: 'invalid_input', message: 'Choose a folder in your home or on removable media' })
            : envelope({ path: '/home/u/out/zorq-weekly-1.csv', html_path: '', pdf: null, note: '' }),
      },
    });
    renderWithClient(<ReportsPage />);
    expect(await screen.findByText('Generate a report')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Generate' }));
    expect(await screen.findByText(/· box · generated/)).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Generate' }));
    await waitFor(() => expect(bridge.queryCalls('reports.generate')).toHaveLength(2));

    const csv = screen.getByRole('button', { name: 'CSV' });
    expect(csv).toBeDisabled();
    await user.type(screen.getByLabelText('Export to folder'), '/home/u');
    expect(csv).toBeDisabled();
    await user.click(screen.getByRole('button', { name: 'Export folder' }));
    expect(csv).toBeEnabled();
    await user.click(csv);
    expect(await screen.findByText('Choose a folder in your home or on removable media')).toBeInTheDocument();
    const args = bridge.queryCalls('reports.export')[0][1].args as Record<string, unknown>;
    expect(args).toMatchObject({ kind: 'weekly', range: '7d', sections: [], format: 'csv', dest: '/home/u' });

    fail = false;
    await user.click(csv);
    expect(await screen.findByText('Saved: /home/u/out/zorq-weekly-1.csv')).toBeInTheDocument();
    expect(screen.queryByText('Choose a folder in your home or on removable media')).toBeNull();
    expect(useUiStore.getState().toasts.at(-1)).toMatchObject({ title: 'Report exported', body: '/home/u/out/zorq-weekly-1.csv' });
  });

  it('a failed comparison shows its error, not nothing', async () => {
    const user = userEvent.setup();
    installMockBridge({ queries: { 'reports.list': catalogue, 'reports.generate': new Reject({ code: 'internal', message: 'metrics history unreadable' }) } });
    renderWithClient(<ReportsPage />);
    await user.click(await screen.findByRole('tab', { name: 'Historical comparison' }));
    await user.click(screen.getByRole('button', { name: 'Compare' }));
    expect(await screen.findByText('metrics history unreadable', {}, { timeout: 4000 })).toBeInTheDocument();
  });
});

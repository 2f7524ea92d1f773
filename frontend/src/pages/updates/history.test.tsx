import { describe, expect, it } from 'vitest';
import { screen, within, configure } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useUiStore } from '@/lib/store';
import { envelope } from '@/test/fixtures';
import { installMockBridge } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import { HistoryTab } from './history';

configure({ asyncUtilTimeout: 5000 });

const failedTx = {
  start: '2026-12-15  09:50:07',
  end: '2026-12-15  09:51:00',
  command: 'apt-get install broken-pkg',
  requested_by: 'ana (1000)',
  install: ['broken-pkg:amd64 (1.0)'],
  upgrade: [],
  remove: [],
  error: 'Sub-process /usr/bin/dpkg returned an error code (1)',
};
const goodTx = { ...failedTx, start: '2026-12-14  08:00:00', command: 'apt-get upgrade', install: [], error: null };

describe('Updates → History, a failed transaction', () => {
  it('offers "Upgrade all pending" (every pending upgrade, not a replay), never a bare "Retry"', async () => {
    installMockBridge({
      queries: { 'updates.history': envelope({ transactions: [failedTx, goodTx], failed: [failedTx], unattended_log: [], snap: null }) },
    });
    renderWithClient(<HistoryTab />);
    const card = (await screen.findByRole('heading', { name: 'Failed updates (1)' })).closest('section') as HTMLElement;
    expect(within(card).queryByRole('button', { name: /^Retry/ })).toBeNull();
    await userEvent.click(within(card).getByRole('button', { name: 'Upgrade all pending' }));
    expect(useUiStore.getState().pendingAction?.action).toEqual({ kind: 'apt_upgrade', packages: [] });
  });
});

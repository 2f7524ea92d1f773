import { afterEach, describe, expect, it } from 'vitest';
import { screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useUiStore } from '@/lib/store';
import { installMockBridge } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import { AppsTab } from './apps';

const env = (data: unknown) => ({ _availability: { status: 'available' }, data, collected_at: '2026-12-15T10:00:00Z' });
const app = (id: string, source: string, pkg: string | null) => ({
  id,
  name: id,
  source,
  package: pkg,
  category: 'Utility',
  version: '1',
  size: 1,
  publisher: '',
  path: `/usr/share/applications/${id}`,
  hidden: false,
  comment: null,
  categories: null,
  icon: null,
  terminal: false,
  exec: null,
});

afterEach(() => {
  useUiStore.setState({ pendingAction: null });
  delete window.__ZORQ__;
});

describe('Applications: "Uninstall {n} selected"', () => {
  it('sends the distinct system packages and lists only software.apps to refresh; a row action lists none', async () => {
    installMockBridge({
      queries: {
        'software.apps': env([app('gedit.desktop', 'system', 'gedit'), app('gedit-x.desktop', 'system', 'gedit'), app('firefox.desktop', 'snap', 'firefox')]),
      },
    });
    renderWithClient(<AppsTab />);
    const rows = await screen.findAllByRole('row');
    for (const r of rows.slice(1)) await userEvent.click(within(r).getByRole('checkbox', { name: 'Select row' }));
    await userEvent.click(screen.getByRole('button', { name: 'Uninstall 1 selected' }));
    const pending = useUiStore.getState().pendingAction;
    expect(pending?.action).toEqual({ kind: 'apt_remove', packages: ['gedit'], purge: false });
    expect(pending?.invalidate).toEqual(['software.apps']);
    expect(screen.getByText('Snap and local apps are removed one at a time from their tab.')).toBeInTheDocument();

    await userEvent.click(within(rows[1]).getByRole('button', { name: 'Start at login' }));
    expect(useUiStore.getState().pendingAction?.action).toEqual({ kind: 'autostart_add', desktop_id: 'gedit.desktop' });
    expect(useUiStore.getState().pendingAction?.invalidate).toBeUndefined();
  });
});

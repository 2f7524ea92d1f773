import { describe, expect, it } from 'vitest';
import { screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useUiStore } from '@/lib/store';
import { envelope } from '@/test/fixtures';
import { installMockBridge, Reject } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import AlertsPage from './index';
import { RulesTab } from './rules-tab';

const rules = {
  cpu_high_pct: 90,
  cpu_sustain_secs: 60,
  mem_high_pct: 90,
  disk_free_pct: 10,
  temp_high_c: 85,
  battery_low_pct: 15,
  battery_health_pct: 70,
  cooldown_minutes: 30,
  quiet_start: null,
  quiet_end: null,
  desktop: true,
  email_to: null,
  escalate_after_hours: 0,
  data_daily_gb: 5,
  webhook_url: 'https://hooks.example.com/…',
  webhook_min: null,
  categories: { storage: true, services: false },
  webhook_set: true,
};
const inbox = (notifications: unknown[]) => envelope({ notifications, unread: notifications.length, email_supported: false, email_note: 'Needs a local mail transfer agent' });

describe('rules editor', () => {
  it('an edit disables the webhook test until saved; saving sends the masked URL back unchanged and null for an emptied field', async () => {
    const user = userEvent.setup();
    const bridge = installMockBridge({
      queries: { 'alerts.rules': envelope(rules), 'alerts.list': inbox([]), 'alerts.webhook_log': envelope([]), 'alerts.save_rules': envelope(rules) },
    });
    renderWithClient(<RulesTab />);
    const test = await screen.findByRole('button', { name: 'Send test to webhook' });
    expect(test).toBeEnabled();
    expect(screen.getByText('Needs a local mail transfer agent')).toBeInTheDocument();
    expect(screen.getByText('Services')).toBeInTheDocument();
    await user.clear(screen.getByLabelText('Daily data usage alert above'));
    expect(test).toBeDisabled();
    expect(screen.getByText('Save rules first, then test.')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Save rules' }));
    await waitFor(() => expect(bridge.queryCalls('alerts.save_rules')).toHaveLength(1));
    const sent = bridge.queryCalls('alerts.save_rules')[0][1].args as { rules: typeof rules };
    expect(sent.rules.data_daily_gb).toBeNull();
    expect(sent.rules.webhook_url).toBe('https://hooks.example.com/…');
    await waitFor(() => expect(screen.getByRole('button', { name: 'Send test to webhook' })).toBeEnabled());
    expect(useUiStore.getState().toasts.at(-1)?.title).toBe('Alert rules saved');
  });

  it('a refused save keeps the edits and shows the reason in the page', async () => {
    const user = userEvent.setup();
    installMockBridge({
      queries: {
        'alerts.rules': envelope(rules),
        'alerts.list': inbox([]),
        'alerts.webhook_log': envelope([]),
        'alerts.save_rules': new Reject({ code: 'invalid_input', message: 'Quiet hours must be HH:MM' }),
      },
    });
    renderWithClient(<RulesTab />);
    await user.type(await screen.findByLabelText('Quiet hours start'), '25:99');
    await user.click(screen.getByRole('button', { name: 'Save rules' }));
    expect(await screen.findByText('Quiet hours must be HH:MM')).toBeInTheDocument();
    expect(screen.getByLabelText('Quiet hours start')).toHaveValue('25:99');
    expect(screen.getByRole('button', { name: 'Save rules' })).toBeEnabled();
  });
});

describe('inbox', () => {
  const note = { id: 'n1', ts: '2026-12-15T09:00:00Z', category: 'storage', severity: 'warning', title: 'Low disk', body: '/ 5% free', module: 'reports', read: false, acknowledged: false, escalated: true, count: 3 };

  it('shows repeats and escalation; Open marks read and opens the page of the note', async () => {
    const user = userEvent.setup();
    const bridge = installMockBridge({ queries: { 'alerts.list': inbox([note]), 'alerts.mark': inbox([]) } });
    renderWithClient(<AlertsPage />);
    expect(await screen.findByText('×3')).toBeInTheDocument();
    expect(screen.getByText('escalated')).toBeInTheDocument();
    expect(screen.getByText('1 unread')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Open' }));
    await waitFor(() => expect(useUiStore.getState().page).toBe('reports'));
    expect(bridge.queryCalls('alerts.mark')[0][1].args).toEqual({ ids: ['n1'], read: true });
  });

  it('a failing mark says so', async () => {
    const user = userEvent.setup();
    installMockBridge({ queries: { 'alerts.list': inbox([note]), 'alerts.mark': new Reject({ code: 'internal', message: 'disk full' }) } });
    renderWithClient(<AlertsPage />);
    await user.click(await screen.findByRole('button', { name: 'Mark all read' }));
    await waitFor(() => expect(useUiStore.getState().toasts.at(-1)).toMatchObject({ variant: 'error', title: 'Could not save changes' }));
  });

  it('with no notifications shows the empty text and no buttons', async () => {
    installMockBridge({ queries: { 'alerts.list': inbox([]) } });
    renderWithClient(<AlertsPage />);
    expect(await screen.findByText('No notifications.')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Mark all read' })).toBeNull();
  });
});

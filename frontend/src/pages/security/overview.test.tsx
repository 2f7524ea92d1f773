import { describe, expect, it } from 'vitest';
import { screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useUiStore } from '@/lib/store';
import { renderWithClient } from '@/test/render';
import { FirewallRules } from './overview';

describe('Firewall rules', () => {
  it('deletes a rule by its number, and offers no delete for a line whose number did not read', async () => {
    const status = {
      status: 'active',
      rules: [
        { number: 2, to: '22/tcp', action: 'ALLOW IN', from: 'Anywhere' },
        { number: null, to: '80/tcp', action: 'ALLOW IN', from: 'Anywhere' },
      ],
    };
    renderWithClient(<FirewallRules data={status} />);
    const rows = screen.getAllByRole('row').slice(1);
    expect(within(rows[1]).queryByRole('button', { name: 'Delete' })).toBeNull();
    await userEvent.click(within(rows[0]).getByRole('button', { name: 'Delete' }));
    expect(useUiStore.getState().pendingAction?.action).toEqual({ kind: 'ufw_delete', number: 2 });
  });
});

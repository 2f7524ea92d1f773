import { describe, expect, it } from 'vitest';
import { screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useUiStore } from '@/lib/store';
import { envelope } from '@/test/fixtures';
import { installMockBridge } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import { UsersTab } from './accounts';
import { SessionsTab } from './more';

const pending = () => useUiStore.getState().pendingAction?.action;

const USERS = envelope([
  { name: 'root', full_name: 'root', uid: 0, gid: 0, home: '/root', shell: '/bin/bash', human: false, admin: true, can_login: true, logged_in: false },
  { name: 'ana', full_name: 'Ana Maria López', uid: 1000, gid: 1000, home: '/home/ana', shell: '/bin/bash', human: true, admin: true, can_login: true, logged_in: true },
  { name: 'daemon', full_name: 'daemon', uid: 1, gid: 1, home: '/usr/sbin', shell: '/usr/sbin/nologin', human: false, admin: false, can_login: false, logged_in: false },
]);

const GROUPS = envelope([
  { name: 'sudo', gid: 27, members: ['ana'], system: true, privileged: true },
  { name: 'docker', gid: 998, members: [], system: true, privileged: true },
  { name: 'audio', gid: 29, members: [], system: true, privileged: false },
]);

const ANA = envelope({
  name: 'ana',
  full_name: 'Ana Maria López',
  uid: 1000,
  gid: 1000,
  home: '/home/ana',
  shell: '/bin/bash',
  groups: ['ana', 'sudo', 'audio'],
  accounts_service: { account_type: 'Administrator', locked: false, language: 'es_ES.UTF-8', last_login: 0, automatic_login: false },
  password_expiry: 'Last password change\t\t\t\t\t: Mar 01, 2025\nMaximum number of days between password change\t\t: 99999\nno separator here',
  password_expiry_note: null,
});

describe('Users tab', () => {
  it('stores and sends the username in lower case, and keeps no password', async () => {
    installMockBridge({ queries: { 'users.list': USERS, 'users.groups': GROUPS } });
    renderWithClient(<UsersTab />);
    const create = screen.getByRole('button', { name: 'Create user' });
    expect(create).toBeDisabled();
    await userEvent.type(screen.getByLabelText('Username'), 'AlexD');
    expect(screen.getByLabelText('Username')).toHaveValue('alexd');
    await userEvent.click(screen.getByRole('switch', { name: 'Administrator' }));
    await userEvent.click(create);
    expect(pending()).toEqual({ kind: 'user_create', name: 'alexd', full_name: '', admin: true, password: null });
  });

  it('lists root as Superuser while system accounts are hidden', async () => {
    installMockBridge({ queries: { 'users.list': USERS, 'users.groups': GROUPS } });
    renderWithClient(<UsersTab />);
    const root = (await screen.findByText('@root')).closest('tr') as HTMLElement;
    expect(within(root).getByText('Superuser')).toBeInTheDocument();
    expect(screen.queryByText('@daemon')).toBeNull();
    await userEvent.click(screen.getByRole('checkbox', { name: 'Show system accounts' }));
    expect(screen.getByText('@daemon')).toBeInTheDocument();
  });

  it('the dialog of an administrator: orange sudo chip, no sudo to add, Remove administrator, short ageing rows', async () => {
    const bridge = installMockBridge({ queries: { 'users.list': USERS, 'users.groups': GROUPS, 'users.details': ANA } });
    renderWithClient(<UsersTab />);
    await userEvent.click(await screen.findByText('@ana'));
    const dialog = await screen.findByRole('dialog', { name: 'Ana Maria López' });
    await within(dialog).findByText('Groups (3)');
    expect(bridge.queryCalls('users.details')[0][1].args).toEqual({ name: 'ana' });
    expect(within(dialog).getByText('sudo').closest('[data-privileged]')).not.toBeNull();
    expect(within(dialog).getByText('audio').closest('[data-privileged]')).toBeNull();
    expect(within(dialog).getByText('Never')).toBeInTheDocument();
    expect(within(dialog).getByText('Max. days between changes')).toBeInTheDocument();
    expect(within(dialog).getByText('No limit')).toBeInTheDocument();
    expect(within(dialog).queryByText('no separator here')).toBeNull();
    await userEvent.click(within(dialog).getByRole('combobox', { name: 'Group to add' }));
    const options = screen.getAllByRole('option').map((o) => o.textContent);
    expect(options).toEqual(['Choose a group…', 'docker (privileged)']);
    await userEvent.keyboard('{Escape}');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Remove administrator' }));
    expect(pending()).toEqual({ kind: 'user_group', name: 'ana', group: 'sudo', add: false });
  });
});

describe('Sessions tab', () => {
  it('offers Terminate on every session but the current one', async () => {
    installMockBridge({
      queries: {
        'users.sessions': envelope([
          { session: '2', user: 'ana', seat: 'seat0', tty: 'tty2', Type: 'wayland', State: 'active', current: true },
          { session: '7', user: 'bob', seat: '', tty: 'pts/1', Type: 'tty', Remote: 'yes', RemoteHost: '10.0.0.5', current: false },
        ]),
        'users.logins': envelope({ history: [{ raw: 'ana tty2 Mon Mar 1' }], last_login_per_user: [] }),
      },
    });
    renderWithClient(<SessionsTab />);
    const mine = (await screen.findByText('wayland')).closest('tr') as HTMLElement;
    const other = screen.getByText('10.0.0.5').closest('tr') as HTMLElement;
    expect(within(mine).queryByRole('button', { name: 'Terminate' })).toBeNull();
    await userEvent.click(within(other).getByRole('button', { name: 'Terminate' }));
    expect(pending()).toEqual({ kind: 'terminate_session', session: '7' });
  });
});

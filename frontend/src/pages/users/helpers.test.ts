// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  createUserAction,
  groupsToAdd,
  initials,
  isAdministrator,
  lastLoginText,
  modifyUserAction,
  passwordAgingRows,
  roleOf,
  sessionField,
  signInState,
  visibleUsers,
} from './helpers';
import { membersText } from '@/lib/text';

describe('group members', () => {
  it.each<[unknown, string]>([
    [['carol', 'alice'], 'carol, alice'],
    [[], 'No members'],
    [[''], 'No members'],
    [null, 'No such group'],
    [undefined, 'No such group'],
  ])('%j reads %s', (members, want) => {
    expect(membersText(members)).toBe(want);
  });
});

describe('initials', () => {
  it.each([
    ['Alex Maria Doe', 'alex', 'AM'],
    ['  ana   lópez ', 'ana', 'AL'],
    ['', 'bob', 'B'],
    [null, 'ólafur', 'Ó'],
    ['', '', '?'],
    ['Émile', 'e', 'É'],
  ])('%j / %j reads %s', (full, name, want) => {
    expect(initials(full, name)).toBe(want);
  });
});

describe('account list', () => {
  const users = [
    { name: 'root', uid: 0, human: false, admin: true, logged_in: false, can_login: true },
    { name: 'ana', uid: 1000, human: true, admin: true, logged_in: true, can_login: true },
    { name: 'bob', uid: 1001, human: true, admin: false, logged_in: false, can_login: true },
    { name: 'daemon', uid: 1, human: false, admin: false, logged_in: false, can_login: false },
  ];

  it('lists people and root while system accounts are hidden, everyone otherwise', () => {
    expect(visibleUsers(users, false).map((u) => u.name)).toEqual(['root', 'ana', 'bob']);
    expect(visibleUsers(users, true).map((u) => u.name)).toEqual(['root', 'ana', 'bob', 'daemon']);
  });

  it.each([
    ['root', 'Superuser', 'warning', 'Signed out'],
    ['ana', 'Administrator', 'warning', 'Signed in'],
    ['bob', 'Standard', 'secondary', 'Signed out'],
    ['daemon', 'Standard', 'secondary', 'No login'],
  ])('%s is %s (%s) and %s', (name, label, variant, state) => {
    const u = users.find((x) => x.name === name);
    expect(roleOf(u)).toEqual({ label, variant });
    expect(signInState(u)).toBe(state);
  });
});

describe('user dialog', () => {
  it.each([
    [{ groups: ['ana', 'sudo'] }, true],
    [{ groups: ['ana'], accounts_service: { account_type: 'Administrator' } }, true],
    [{ groups: ['ana', 'adm'], accounts_service: { account_type: 'Standard' } }, false],
    [{}, false],
  ])('administrator of %o: %s', (d, admin) => {
    expect(isAdministrator(d)).toBe(admin);
  });

  it.each([
    [{ accounts_service: { last_login: 0 } }, 'Never'],
    [{ accounts_service: { last_login: '0' } }, 'Never'],
    [{ accounts_service: null }, 'Not available'],
    [{}, 'Not available'],
    [{ accounts_service: { last_login: null } }, 'Not available'],
  ])('last login of %o reads %s', (d, text) => {
    expect(lastLoginText(d)).toBe(text);
  });

  it('a login time is a date, not a number', () => {
    expect(lastLoginText({ accounts_service: { last_login: 1740819600 } })).toBe(new Date(1740819600 * 1000).toLocaleString());
  });

  it('reads the password-ageing report with short labels and "No limit"', () => {
    const report = [
      'Last password change\t\t\t\t\t: Mar 01, 2025',
      'Password expires\t\t\t\t\t: never',
      'Minimum number of days between password change\t\t: 0',
      'Maximum number of days between password change\t\t: 99999',
      'Number of days of warning before password expires\t: 7',
      'a line without the separator',
      'Two : separators : here',
      '',
    ].join('\n');
    expect(passwordAgingRows(report)).toEqual([
      ['Last password change', 'Mar 01, 2025'],
      ['Password expires', 'never'],
      ['Min. days between changes', '0'],
      ['Max. days between changes', 'No limit'],
      ['Warning before expiry (days)', '7'],
    ]);
    expect(passwordAgingRows(null)).toEqual([]);
  });

  it('offers only groups the user is not in', () => {
    const groups = [{ name: 'sudo', privileged: true }, { name: 'audio', privileged: false }, { name: 'docker', privileged: true }];
    expect(groupsToAdd(groups, ['sudo', 'ana']).map((g) => g.name)).toEqual(['audio', 'docker']);
  });
});

describe('what the buttons send', () => {
  it.each([
    [{ name: 'Alex', full_name: 'Alex Doe', admin: true, password: 's3cret-pass' }, { name: 'alex', password: 's3cret-pass' }],
    [{ name: 'bo', full_name: '', admin: false, password: '' }, { name: 'bo', password: null }],
  ])('create %o', (form, want) => {
    expect(createUserAction(form)).toEqual({ kind: 'user_create', full_name: form.full_name, admin: form.admin, ...want });
  });

  it.each([
    ['Ana López', '', { full_name: 'Ana López', shell: null }],
    ['', '/bin/zsh', { full_name: null, shell: '/bin/zsh' }],
  ])('modify %j %j', (full, shell, want) => {
    expect(modifyUserAction('ana', full, shell)).toEqual({ kind: 'user_modify', name: 'ana', ...want });
  });
});

describe('session fields', () => {
  it.each([
    [{ type: 'x11' }, 'type', 'x11'],
    [{ Type: 'wayland' }, 'type', 'wayland'],
    [{ RemoteHost: '10.0.0.5' }, 'remotehost', '10.0.0.5'],
    [{ seat: 'seat0' }, 'seat', 'seat0'],
    [{}, 'seat', undefined],
  ])('%o field %s is %j', (row, key, value) => {
    expect(sessionField(row, key)).toBe(value);
  });
});

// The "Users" tab: the create form, the account list and the user dialog.
import * as React from 'react';
import { UserPlus, X } from 'lucide-react';
import { ActionButton, PrivilegedReadButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Checkbox } from '@/components/ui/checkbox';
import { Dialog, DialogContent, DialogTitle } from '@/components/ui/dialog';
import { FieldLabel, Input } from '@/components/ui/input';
import { Select } from '@/components/ui/select';
import { Switch } from '@/components/ui/switch';
import { KeyValueGrid } from '@/components/ui/values';
import { useModuleQuery } from '@/lib/query';
import type { UserAccount, UserGroup } from '@/lib/queries';
import { useUiStore } from '@/lib/store';
import { listOf, memberOf, textOf } from '@/lib/text';
import { cn } from '@/lib/utils';
import { DataTable } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import {
  createUserAction,
  groupsToAdd,
  initials,
  isAdministrator,
  lastLoginText,
  modifyUserAction,
  passwordAgingRows,
  PRIVILEGED_GROUPS,
  roleOf,
  signInState,
  visibleUsers,
} from './helpers';

const EMPTY_FORM = { name: '', full_name: '', admin: false, password: '' };

function Avatar({ fullName, name, large = false }: { fullName: unknown; name: unknown; large?: boolean }) {
  return (
    <span
      aria-hidden
      className={cn(
        'flex shrink-0 items-center justify-center rounded-full bg-primary/12 font-semibold text-primary-ink',
        large ? 'size-14 text-lg' : 'size-9 text-xs',
      )}
    >
      {initials(fullName, name)}
    </span>
  );
}

function CreateUser() {
  const [form, setForm] = React.useState(EMPTY_FORM);
  const set = (patch: Partial<typeof EMPTY_FORM>) => setForm((f) => ({ ...f, ...patch }));
  return (
    <SectionCard
      title={
        <>
          <UserPlus aria-hidden className="size-4" />
          Create user
        </>
      }
      description="The password goes to the system over a private channel and is never stored or logged."
    >
      <div className="grid gap-4 sm:grid-cols-2 lg:grid-cols-4">
        <div>
          <FieldLabel htmlFor="new-user-name">Username</FieldLabel>
          <Input
            id="new-user-name"
            placeholder="e.g. alex"
            autoComplete="off"
            value={form.name}
            onChange={(e) => set({ name: e.target.value.toLowerCase() })}
          />
        </div>
        <div>
          <FieldLabel htmlFor="new-user-full">Full name</FieldLabel>
          <Input id="new-user-full" placeholder="Alex Doe" value={form.full_name} onChange={(e) => set({ full_name: e.target.value })} />
        </div>
        <div>
          <FieldLabel htmlFor="new-user-password">Password (optional)</FieldLabel>
          <Input
            id="new-user-password"
            type="password"
            placeholder="At least 8 characters"
            autoComplete="new-password"
            value={form.password}
            onChange={(e) => set({ password: e.target.value })}
          />
        </div>
        <div>
          <span className="mb-1.5 block text-xs font-medium text-muted-foreground">Account type</span>
          <div className="flex h-11 items-center justify-between gap-3 rounded-xl border border-input px-3.5 text-[13px]">
            {form.admin ? 'Administrator' : 'Standard user'}
            <Switch aria-label="Administrator" checked={form.admin} onCheckedChange={(admin) => set({ admin })} />
          </div>
        </div>
      </div>
      <div className="mt-4 flex flex-wrap items-center justify-between gap-3">
        <p className="text-xs text-muted-foreground">
          Without a password the account stays locked until one is set. Administrators can use sudo.
        </p>
        <ActionButton
          variant="default"
          size="default"
          icon={<UserPlus aria-hidden />}
          disabled={form.name === ''}
          action={createUserAction(form)}
          invalidate={['users.list']}
          onDone={() => setForm(EMPTY_FORM)}
        >
          Create user
        </ActionButton>
      </div>
    </SectionCard>
  );
}

export function UsersTab() {
  const users = useModuleQuery('users.list');
  const [showSystem, setShowSystem] = React.useState(false);
  const [open, setOpen] = React.useState<string | null>(null);
  return (
    <div className="flex flex-col gap-6">
      <CreateUser />
      <QueryView q={users}>
        {(list) => (
          <DataTable<UserAccount>
            rows={visibleUsers(list, showSystem)}
            rowKey={(r) => r.name}
            onRowClick={(r) => setOpen(r.name)}
            filters={
              <label className="flex items-center gap-2 text-[13px]">
                <Checkbox checked={showSystem} onCheckedChange={setShowSystem} />
                Show system accounts
              </label>
            }
            columns={[
              {
                key: 'name',
                label: 'User',
                text: (r) => `${r.full_name} ${r.name}`,
                render: (r) => (
                  <span className="flex items-center gap-3">
                    <Avatar fullName={r.full_name} name={r.name} />
                    <span className="min-w-0">
                      <span className="block font-medium">{r.full_name || r.name}</span>
                      <span className="block font-mono text-xs text-muted-foreground">@{r.name}</span>
                    </span>
                  </span>
                ),
              },
              {
                key: 'admin',
                label: 'Role',
                text: (r) => roleOf(r).label,
                sortValue: (r) => roleOf(r).label,
                render: (r) => {
                  const role = roleOf(r);
                  return <Badge variant={role.variant}>{role.label}</Badge>;
                },
              },
              {
                key: 'logged_in',
                label: 'Status',
                text: signInState,
                sortValue: signInState,
                render: (r) =>
                  signInState(r) === 'Signed in' ? (
                    <Badge variant="success">Signed in</Badge>
                  ) : (
                    <span className="text-muted-foreground">{signInState(r)}</span>
                  ),
              },
              { key: 'uid', label: 'UID', align: 'right' },
              { key: 'shell', label: 'Shell', className: 'font-mono text-xs text-muted-foreground' },
              { key: 'home', label: 'Home', className: 'font-mono text-xs text-muted-foreground' },
            ]}
          />
        )}
      </QueryView>
      <UserDialog name={open} onClose={() => setOpen(null)} />
    </div>
  );
}

const REFRESH: ('users.list' | 'users.details')[] = ['users.list', 'users.details'];

function UserDialog({ name, onClose }: { name: string | null; onClose: () => void }) {
  const pending = useUiStore((s) => s.pendingAction);
  return (
    // While an action is previewed the dialog steps aside, and comes back afterwards.
    <Dialog open={name !== null && pending === null} onOpenChange={(o) => !o && onClose()}>
      {name !== null && (
        <DialogContent wide aria-describedby={undefined}>
          <UserDialogBody key={name} name={name} />
        </DialogContent>
      )}
    </Dialog>
  );
}

function UserDialogBody({ name }: { name: string }) {
  const details = useModuleQuery('users.details', { name });
  const groups = useModuleQuery('users.groups');
  const [group, setGroup] = React.useState('');
  const [fullName, setFullName] = React.useState('');
  const [shell, setShell] = React.useState('');
  return (
    <>
      {/* Until the details arrive the dialog is still named. */}
      {!details.data && <DialogTitle className="text-lg">{name}</DialogTitle>}
      <QueryView q={details}>
      {(d) => {
        const admin = isAdministrator(d);
        const service = d.accounts_service;
        const locked = service?.locked === true;
        const userGroups = d.groups;
        const offered = groupsToAdd<UserGroup>(groups.isError ? [] : (groups.data ?? []), userGroups);
        const aging = d.password_expiry;
        return (
          <div className="flex flex-col gap-5">
            <div className="flex items-center gap-4">
              <Avatar fullName={d.full_name} name={d.name} large />
              <div className="min-w-0">
                <DialogTitle className="text-lg">{d.full_name || d.name}</DialogTitle>
                <div className="mt-1 flex flex-wrap items-center gap-2">
                  <span className="font-mono text-xs text-muted-foreground">@{d.name}</span>
                  <Badge variant={admin ? 'warning' : 'secondary'}>{admin ? 'Administrator' : 'Standard'}</Badge>
                  {locked ? <Badge variant="destructive">Disabled</Badge> : <Badge variant="success">Active</Badge>}
                </div>
              </div>
            </div>

            <section>
              <h3 className="mb-2 text-[13px] font-semibold">Account</h3>
              <KeyValueGrid
                fields={[
                  ['User ID / Group ID', `${textOf(d.uid)} / ${textOf(d.gid)}`],
                  ['Home folder', d.home],
                  ['Login shell', d.shell],
                  ['Language', () => service?.language],
                  ['Last login', lastLoginText(d)],
                  ['Automatic login', () => service?.automatic_login],
                ]}
              />
            </section>

            <section>
              <h3 className="mb-2 text-[13px] font-semibold">Password &amp; expiry</h3>
              {aging !== null && aging !== undefined ? (
                <KeyValueGrid fields={passwordAgingRows(aging).map(([label, value]) => [label, value])} />
              ) : (
                <div className="flex flex-wrap items-center gap-3">
                  <p className="text-[13px] text-muted-foreground">{d.password_expiry_note}</p>
                  <PrivilegedReadButton
                    what="password_aging"
                    label="Load password aging"
                    render={(data) => (
                      <KeyValueGrid data={(listOf(data).find((e) => memberOf(e, 'user') === d.name) ?? {}) as Record<string, unknown>} />
                    )}
                  />
                </div>
              )}
            </section>

            <section>
              <h3 className="mb-2 text-[13px] font-semibold">Groups ({userGroups.length})</h3>
              <div className="flex flex-wrap gap-2">
                {userGroups.map((g) => (
                  <span
                    key={g}
                    data-privileged={PRIVILEGED_GROUPS.has(g) ? '' : undefined}
                    className={cn(
                      'inline-flex items-center gap-1 rounded-full border py-0.5 pl-3 pr-1 text-xs',
                      PRIVILEGED_GROUPS.has(g) ? 'border-warning/50 bg-caution-bg text-caution-ink' : 'border-border',
                    )}
                  >
                    {g}
                    <ActionButton
                      variant="ghost"
                      size="chip"
                      title={`Remove from ${g}`}
                      icon={<X aria-label={`Remove from ${g}`} />}
                      action={{ kind: 'user_group', name: d.name, group: g, add: false }}
                      invalidate={REFRESH}
                    />
                  </span>
                ))}
              </div>
              <div className="mt-3 flex flex-wrap items-center gap-2">
                <Select aria-label="Group to add" value={group} onChange={(e) => setGroup(e.target.value)}>
                  <option value="">Choose a group…</option>
                  {offered.map((g) => (
                    <option key={g.name} value={g.name}>
                      {g.name}
                      {g.privileged ? ' (privileged)' : ''}
                    </option>
                  ))}
                </Select>
                <ActionButton
                  variant="default"
                  disabled={group === ''}
                  action={{ kind: 'user_group', name: d.name, group, add: true }}
                  invalidate={REFRESH}
                >
                  Add to group
                </ActionButton>
                <ActionButton action={{ kind: 'user_group', name: d.name, group: 'sudo', add: !admin }} invalidate={REFRESH}>
                  {admin ? 'Remove administrator' : 'Make administrator'}
                </ActionButton>
              </div>
            </section>

            <section>
              <h3 className="mb-2 text-[13px] font-semibold">Edit profile</h3>
              <div className="flex flex-wrap items-end gap-2">
                <div className="min-w-48 flex-1">
                  <FieldLabel htmlFor="edit-full-name">Full name</FieldLabel>
                  <Input id="edit-full-name" placeholder={d.full_name || 'Full name'} value={fullName} onChange={(e) => setFullName(e.target.value)} />
                </div>
                <div className="min-w-48 flex-1">
                  <FieldLabel htmlFor="edit-shell">Login shell</FieldLabel>
                  <Input id="edit-shell" className="font-mono" placeholder={d.shell} value={shell} onChange={(e) => setShell(e.target.value)} />
                </div>
                <ActionButton
                  variant="default"
                  disabled={fullName === '' && shell === ''}
                  action={modifyUserAction(d.name, fullName, shell)}
                  invalidate={REFRESH}
                >
                  Save changes
                </ActionButton>
              </div>
            </section>

            <section className="rounded-2xl border border-destructive/40 p-4">
              <h3 className="mb-1 text-[13px] font-semibold text-destructive">Danger zone</h3>
              <p className="mb-3 text-xs text-muted-foreground">
                These actions affect sign-in and data. Each one shows a preview and asks for confirmation.
              </p>
              <div className="flex flex-wrap gap-2">
                <ActionButton action={{ kind: 'user_lock', name: d.name, locked: !locked }} invalidate={REFRESH}>
                  {locked ? 'Enable account' : 'Disable account'}
                </ActionButton>
                <ActionButton variant="destructive" action={{ kind: 'user_delete', name: d.name, remove_home: false }} invalidate={REFRESH}>
                  Delete, keep home folder
                </ActionButton>
                <ActionButton variant="destructive" action={{ kind: 'user_delete', name: d.name, remove_home: true }} invalidate={REFRESH}>
                  Delete with home folder
                </ActionButton>
              </div>
            </section>
          </div>
        );
      }}
      </QueryView>
    </>
  );
}

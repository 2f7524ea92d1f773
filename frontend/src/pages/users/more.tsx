// The tabs beside "Users": groups, sudo, sessions, usage and ownership,
// permission changes.
import * as React from 'react';
import { FolderSearch } from 'lucide-react';
import { ActionButton, PrivilegedReadButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Details, DetailsSummary } from '@/components/ui/details';
import { EmptyState } from '@/components/ui/empty-state';
import { CodeBlock, KeyValueGrid } from '@/components/ui/values';
import { formatBytes } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import type { UserGroup, UserSession } from '@/lib/queries';
import { listOf, membersText, textOf } from '@/lib/text';
import { AdviceList, FolderPicker } from '@/shared/bits';
import { ChangeHistory } from '@/shared/change-history';
import { DataTable } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { sessionField } from './helpers';

export function GroupsTab() {
  const q = useModuleQuery('users.groups');
  return (
    <QueryView q={q}>
      {(rows) => (
        <DataTable<UserGroup>
          rows={rows}
          rowKey={(r) => r.name}
          columns={[
            { key: 'name', label: 'Group' },
            { key: 'gid', label: 'GID', align: 'right' },
            { key: 'members', label: 'Members', text: (r) => r.members.map(textOf).join(', '), render: (r) => r.members.map(textOf).join(', ') },
            { key: 'system', label: 'System', render: (r) => (r.system ? 'Yes' : 'No') },
            {
              key: 'privileged',
              label: 'Privileged',
              render: (r) => (r.privileged ? <Badge variant="warning">root-equivalent / sensitive</Badge> : null),
            },
          ]}
        />
      )}
    </QueryView>
  );
}

/** The sudo rules of a privileged read, drawn as a table. */
function SudoRules({ data }: { data: unknown }) {
  return (
    <DataTable
      search={false}
      rows={listOf(data) as Record<string, unknown>[]}
      rowKey={(_r, i) => String(i)}
      columns={[
        { key: 'file', label: 'File' },
        { key: 'rule', label: 'Rule', className: 'font-mono text-xs' },
        { key: 'nopasswd', label: 'NOPASSWD', render: (r) => (r.nopasswd === true ? 'Yes' : 'No') },
      ]}
    />
  );
}

export function SudoTab() {
  const sudo = useModuleQuery('users.sudo');
  const advice = useModuleQuery('users.recommendations');
  return (
    <div className="flex flex-col gap-6">
      <QueryView q={sudo} empty={() => false}>
        {(d) => (
          <div className="surface flex flex-col gap-4 px-6 py-5">
            <KeyValueGrid
              fields={[
                ['sudo group members', membersText(d.sudo_group)],
                ['admin group', membersText(d.admin_group)],
                ['You can use sudo', d.can_current_user_sudo],
              ]}
            />
            <div>
              <PrivilegedReadButton what="sudoers" label="Inspect sudo rules (admin)" render={(data) => <SudoRules data={data} />} />
            </div>
          </div>
        )}
      </QueryView>
      <SectionCard title="Account security recommendations">
        <QueryView q={advice} emptyText="No recommendations.">
          {(rows) => <AdviceList rows={rows} />}
        </QueryView>
      </SectionCard>
    </div>
  );
}

const SESSION_COLUMNS: [string, string][] = [
  ['session', 'Session'],
  ['user', 'User'],
  ['seat', 'Seat'],
  ['tty', 'TTY'],
  ['type', 'Type'],
  ['remote', 'Remote'],
  ['remotehost', 'From'],
  ['state', 'State'],
  ['timestamp', 'Since'],
];

export function SessionsTab() {
  const sessions = useModuleQuery('users.sessions', null, { live: true, refresh: 15 });
  const logins = useModuleQuery('users.logins');
  return (
    <div className="flex flex-col gap-6">
      <QueryView q={sessions}>
        {(rows) => (
          <DataTable<UserSession>
            rows={rows}
            rowKey={(r, i) => r.session || String(i)}
            columns={SESSION_COLUMNS.map(([key, label]) => ({
              key,
              label,
              text: (r: UserSession) => sessionField(r, key),
              sortValue: (r: UserSession) => sessionField(r, key),
              render: (r: UserSession) => textOf(sessionField(r, key)) || '—',
            }))}
            actions={(r) =>
              r.current ? null : (
                <ActionButton variant="danger" action={{ kind: 'terminate_session', session: r.session }} invalidate={['users.sessions']}>
                  Terminate
                </ActionButton>
              )
            }
          />
        )}
      </QueryView>
      <SectionCard title="Login history">
        <QueryView q={logins} empty={() => false}>
          {(d) => (
            <div className="flex flex-col gap-3">
              {d.history.length > 0 ? (
                <CodeBlock className="max-h-80" value={d.history.map((h) => h.raw).join('\n')} />
              ) : (
                <p className="text-[13px] text-muted-foreground">No logins recorded.</p>
              )}
              <Details>
                <DetailsSummary>Last login per user</DetailsSummary>
                <CodeBlock value={d.last_login_per_user.map(textOf).join('\n')} />
              </Details>
            </div>
          )}
        </QueryView>
      </SectionCard>
    </div>
  );
}

export function UsageTab() {
  const disk = useModuleQuery('users.disk');
  const resources = useModuleQuery('users.resources', null, { live: true, refresh: 10 });
  const [folder, setFolder] = React.useState('');
  return (
    <div className="flex flex-col gap-6">
      <SectionCard title="Home directory usage">
        <QueryView q={disk}>
          {(rows) => (
            <DataTable
              search={false}
              rows={rows}
              rowKey={(r) => r.user}
              columns={[
                { key: 'user', label: 'User' },
                { key: 'home', label: 'Home' },
                { key: 'size', label: 'Size', align: 'right', render: (r) => (r.readable ? formatBytes(r.size) : 'private') },
              ]}
            />
          )}
        </QueryView>
      </SectionCard>
      <SectionCard title="Resource consumption per user">
        <QueryView q={resources}>
          {(rows) => (
            <DataTable
              search={false}
              rows={rows}
              rowKey={(r) => r.user}
              columns={[
                { key: 'user', label: 'User' },
                { key: 'processes', label: 'Processes', align: 'right' },
                { key: 'cpu', label: 'CPU %', align: 'right' },
                { key: 'memory', label: 'Memory', align: 'right', render: (r) => formatBytes(r.memory) },
              ]}
            />
          )}
        </QueryView>
      </SectionCard>
      <SectionCard title="File ownership analysis">
        <div className="flex flex-col gap-4">
          <FolderPicker onSubmit={setFolder} />
          {folder === '' ? (
            <EmptyState
              compact
              icon={FolderSearch}
              title="Choose a folder"
              description="Shows who owns the files in a folder and finds items in your home owned by someone else."
            />
          ) : (
            <Ownership path={folder} />
          )}
        </div>
      </SectionCard>
    </div>
  );
}

function Ownership({ path }: { path: string }) {
  const q = useModuleQuery('users.ownership', { path });
  return (
    <QueryView q={q} empty={() => false}>
      {(d) => (
        <div className="flex flex-col gap-4">
          <DataTable
            search={false}
            rows={d.by_owner}
            rowKey={(r) => r.owner}
            columns={[
              { key: 'owner', label: 'Owner' },
              { key: 'items', label: 'Items', align: 'right' },
              { key: 'size', label: 'Size', align: 'right', render: (r) => formatBytes(r.size) },
            ]}
          />
          {d.not_owned_by_you.length > 0 && (
            <>
              <StatusPanel status="partial" title="Items in your home not owned by you (often created with sudo):" />
              <DataTable
                rows={d.not_owned_by_you}
                rowKey={(r) => r.path}
                columns={[
                  { key: 'path', label: 'Path', className: 'font-mono text-xs' },
                  { key: 'owner', label: 'Owner' },
                ]}
              />
            </>
          )}
        </div>
      )}
    </QueryView>
  );
}

export function PermissionChangesTab() {
  return (
    <ChangeHistory
      name="changes.permissions"
      checkName="changes.permissions_check"
      title="Permission change history"
      description="Accounts, privileged group membership (sudo, adm, docker, libvirt …), set-user-ID programs and your SSH authorized_keys are compared with the recorded state."
      itemsTitle="Recorded permissions"
    />
  );
}

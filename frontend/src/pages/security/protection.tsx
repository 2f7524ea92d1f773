// Tabs "Accounts & logins", "System protection" and "Persistence checks".
import { ActionButton, PrivilegedReadButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Details, DetailsSummary } from '@/components/ui/details';
import { CodeBlock, KeyValueGrid } from '@/components/ui/values';
import { formatDateTime } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import type { CertificateRow, PermissionCheck, PersistenceIndicator } from '@/lib/queries';
import { listOf, membersText, textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { apparmorCounts, certificatesLine, offersKeyFix } from './helpers';

type Row = Record<string, unknown>;

function PasswordStatus({ data }: { data: unknown }) {
  return (
    <DataTable<Row>
      search={false}
      rows={listOf(data) as Row[]}
      rowKey={(r) => textOf(r.user)}
      columns={[
        { key: 'user', label: 'User' },
        {
          key: 'state',
          label: 'Password',
          render: (r) => (r.state === 'EMPTY PASSWORD' ? <Badge variant="destructive">{r.state}</Badge> : textOf(r.state)),
        },
        { key: 'last_change_days', label: 'Last change (days since 1970)' },
        { key: 'max', label: 'Max age' },
        { key: 'expire', label: 'Account expiry' },
      ]}
    />
  );
}

function SudoRules({ data }: { data: unknown }) {
  return (
    <DataTable<Row>
      search={false}
      rows={listOf(data) as Row[]}
      rowKey={(_r, i) => String(i)}
      columns={[
        { key: 'file', label: 'File' },
        { key: 'rule', label: 'Rule', className: 'font-mono text-xs' },
        { key: 'nopasswd', label: 'NOPASSWD', render: (r) => (r.nopasswd === true ? <Badge variant="warning">no password</Badge> : null) },
      ]}
    />
  );
}

function AuthLog({ data }: { data: unknown }) {
  return (
    <DataTable<Row>
      rows={listOf(data) as Row[]}
      rowKey={(_r, i) => String(i)}
      columns={[
        { key: 'ts', label: 'Time', render: (r) => formatDateTime(r.ts) },
        { key: 'comm', label: 'Program' },
        { key: 'message', label: 'Message' },
      ]}
    />
  );
}

export function AccountsTab() {
  const users = useModuleQuery('security.users');
  const sudo = useModuleQuery('security.sudo');
  const logins = useModuleQuery('security.logins');
  return (
    <div className="flex flex-col gap-6">
      <SectionCard
        title="User account audit"
        actions={<PrivilegedReadButton what="password_aging" label="Password status (admin)" render={(data) => <PasswordStatus data={data} />} />}
      >
        <QueryView q={users} empty={() => false}>
          {(d) => (
            <div className="flex flex-col gap-2">
              {d.findings.map((f, i) => (
                <p key={i} className="flex flex-wrap items-center gap-2 text-[13px]">
                  <StatusBadge s={f.severity} />
                  <b>{f.user}</b>
                  {f.text}
                </p>
              ))}
              {d.note && <p className="text-xs text-muted-foreground">{d.note}</p>}
            </div>
          )}
        </QueryView>
      </SectionCard>
      <SectionCard
        title="Sudo / administrator audit"
        actions={<PrivilegedReadButton what="sudoers" label="Sudo rules (admin)" render={(data) => <SudoRules data={data} />} />}
      >
        <QueryView q={sudo} empty={() => false}>
          {(d) => (
            <KeyValueGrid
              fields={[
                ['sudo group', membersText(d.sudo_group)],
                ['admin group', membersText(d.admin_group)],
                ['You can use sudo', d.can_current_user_sudo],
              ]}
            />
          )}
        </QueryView>
      </SectionCard>
      <SectionCard
        title="Login activity & failed logins"
        actions={<PrivilegedReadButton what="auth_log" label="Full auth log (admin)" render={(data) => <AuthLog data={data} />} />}
      >
        <QueryView q={logins} empty={() => false}>
          {(d) => (
            <div className="flex flex-col gap-3">
              <p className="text-[13px]">
                Failed authentication events (30 days): <b>{textOf(d.failed_count_30d) || '—'}</b>
              </p>
              <DataTable
                rows={d.failed_logins}
                rowKey={(_r, i) => String(i)}
                emptyText="No failed logins."
                columns={[
                  { key: 'ts', label: 'Time', render: (r) => formatDateTime(r.ts) },
                  { key: 'service', label: 'Service' },
                  { key: 'message', label: 'Message' },
                ]}
              />
              <Details>
                <DetailsSummary>Recent logins (wtmp)</DetailsSummary>
                <CodeBlock value={d.recent_logins.map((l) => l.line).join('\n')} />
              </Details>
            </div>
          )}
        </QueryView>
      </SectionCard>
    </div>
  );
}

function AppArmorCard() {
  const q = useModuleQuery('security.apparmor');
  return (
    <SectionCard
      title="AppArmor"
      actions={
        <PrivilegedReadButton
          what="apparmor"
          label="Profiles (admin)"
          render={(data) => {
            const c = apparmorCounts(data);
            return (
              <KeyValueGrid
                fields={[
                  ['Profiles loaded', c.loaded],
                  ['Enforce', c.enforce],
                  ['Complain', c.complain],
                ]}
              />
            );
          }}
        />
      }
    >
      <QueryView q={q} empty={() => false}>
        {(d) => {
          // Null where the kernel log could not be read: unknown, not 0.
          const denials = d.recent_denials ?? [];
          const known = d.recent_denials !== null && d.recent_denials !== undefined;
          return (
            <div className="flex flex-col gap-3">
              <KeyValueGrid
                cols={1}
                fields={[
                  ['Enabled', d.enabled],
                  ['Profiles on disk', d.profiles_on_disk],
                  ['Denials (7 days)', known ? denials.length : '—'],
                ]}
              />
              {denials.length > 0 && (
                <Details>
                  <DetailsSummary>Show denials</DetailsSummary>
                  <CodeBlock value={denials.map((x) => x.message).join('\n')} />
                </Details>
              )}
            </div>
          );
        }}
      </QueryView>
    </SectionCard>
  );
}

function SecureBootCard() {
  const q = useModuleQuery('security.secureboot');
  return (
    <SectionCard title="Secure Boot">
      <QueryView q={q} empty={() => false}>
        {(d) => <KeyValueGrid cols={1} data={d as unknown as Record<string, unknown>} />}
      </QueryView>
    </SectionCard>
  );
}

function EncryptionCard() {
  const q = useModuleQuery('storage.encryption');
  return (
    <SectionCard title="Disk encryption">
      <QueryView q={q} empty={() => false}>
        {(d) => (
          <KeyValueGrid
            cols={1}
            fields={[
              ['Root encrypted', d.root_encrypted],
              ['Home encrypted', d.home_encrypted],
              ['Swap encrypted/absent', d.swap_encrypted_or_none],
            ]}
          />
        )}
      </QueryView>
    </SectionCard>
  );
}

export function SystemTab() {
  const perms = useModuleQuery('security.permissions');
  const certs = useModuleQuery('security.certs');
  const usb = useModuleQuery('security.usb');
  return (
    <div className="flex flex-col gap-6">
      <div className="grid gap-6 lg:grid-cols-3">
        <AppArmorCard />
        <SecureBootCard />
        <EncryptionCard />
      </div>
      <SectionCard title="Sensitive permission audit">
        <QueryView q={perms} empty={() => false}>
          {(d) => (
            <DataTable<PermissionCheck>
              search={false}
              rows={d.checks}
              rowKey={(r) => r.path}
              columns={[
                { key: 'path', label: 'Path' },
                { key: 'mode', label: 'Mode' },
                { key: 'status', label: 'Result', render: (r) => <StatusBadge s={r.status} /> },
                { key: 'detail', label: 'Detail' },
              ]}
              actions={(r) => (offersKeyFix(r) ? <ActionButton action={{ kind: 'chmod', path: r.path, mode: '600' }}>Fix (600)</ActionButton> : null)}
            />
          )}
        </QueryView>
      </SectionCard>
      <SectionCard title="Certificate expiration">
        <QueryView q={certs} empty={() => false}>
          {(d) => (
            <div className="flex flex-col gap-3">
              <p className="text-[13px]">{certificatesLine(d.expired, d.expiring)}</p>
              <DataTable<CertificateRow>
                rows={d.certificates}
                rowKey={(r) => r.path}
                columns={[
                  { key: 'subject', label: 'Subject' },
                  { key: 'not_after', label: 'Expires' },
                  { key: 'days_left', label: 'Days left', align: 'right' },
                  { key: 'status', label: 'Status', render: (r) => <StatusBadge s={r.status} /> },
                  { key: 'custom', label: 'Locally installed', render: (r) => (r.custom ? 'Yes' : 'No') },
                ]}
              />
              {d.note && <p className="text-xs text-muted-foreground">{d.note}</p>}
            </div>
          )}
        </QueryView>
      </SectionCard>
      <SectionCard title="USB device security">
        <QueryView q={usb} empty={() => false}>
          {(d) => (
            <div className="flex flex-col gap-3">
              <KeyValueGrid
                fields={[
                  ['USBGuard installed', d.usbguard_installed],
                  ['USB storage blocked', d.usb_storage_blocked],
                  ['Connected USB storage', d.storage_devices.length],
                ]}
              />
              {d.note && <p className="text-xs text-muted-foreground">{d.note}</p>}
            </div>
          )}
        </QueryView>
      </SectionCard>
    </div>
  );
}

export function PersistenceTab() {
  const q = useModuleQuery('security.persistence');
  return (
    <QueryView q={q} empty={() => false}>
      {(d) => (
        <div className="flex flex-col gap-4">
          <StatusPanel status="partial" title={d.disclaimer} />
          <DataTable<PersistenceIndicator>
            rows={d.indicators}
            rowKey={(_r, i) => String(i)}
            columns={[
              { key: 'severity', label: 'Type', render: (r) => <StatusBadge s={r.severity} /> },
              { key: 'where', label: 'Location', className: 'font-mono text-xs break-all' },
              { key: 'detail', label: 'Detail', className: 'font-mono text-xs break-all' },
              { key: 'why', label: 'Why it is listed' },
            ]}
          />
        </div>
      )}
    </QueryView>
  );
}

// Tabs "Overview", "Firewall", "Ports & connections" and "SSH".
import * as React from 'react';
import { Flame } from 'lucide-react';
import { ActionButton, PrivilegedReadButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Input } from '@/components/ui/input';
import { Select } from '@/components/ui/select';
import { KeyValueGrid } from '@/components/ui/values';
import { useModuleQuery } from '@/lib/query';
import type { ListeningSocket, ScoreCheck, SocketRow, SshKeyRow } from '@/lib/queries';
import { useUiStore } from '@/lib/store';
import { finiteOrNull, listOf, memberOf, textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { Chart } from '@/shared/chart';
import { DataTable } from '@/shared/data-table';
import { SectionCard, StatTile } from '@/shared/page-header';
import { requestReport } from '@/shared/report-request';
import {
  establishedOnly,
  firewallLook,
  keyModeLook,
  ownerText,
  passphraseWord,
  portRowKey,
  recommendationStatus,
  RULE_ACTIONS,
  scoreGaugeOption,
  sshDirText,
  sshServiceButtons,
  ufwRuleAction,
} from './helpers';

export function OverviewTab() {
  const q = useModuleQuery('security.score');
  const navigate = useUiStore((s) => s.navigate);
  const option = React.useMemo(() => scoreGaugeOption(q.data?.score), [q.data]);
  return (
    <QueryView q={q} empty={() => false}>
      {(d) => (
        <div className="grid gap-6 lg:grid-cols-3">
          <SectionCard title="Security health score">
            <Chart option={option} height={180} ariaLabel={`Security score ${textOf(d.score)}`} />
            <p className="mt-2 text-xs text-muted-foreground">{d.method}</p>
          </SectionCard>
          <SectionCard title="Checks" className="lg:col-span-2">
            <DataTable<ScoreCheck>
              search={false}
              rows={d.checks}
              rowKey={(r) => r.id}
              columns={[
                { key: 'check', label: 'Check' },
                { key: 'result', label: 'Result', render: (r) => <StatusBadge s={r.result} /> },
                { key: 'weight', label: 'Weight' },
                { key: 'detail', label: 'Evidence' },
                { key: 'fix', label: 'How to fix' },
              ]}
            />
          </SectionCard>
          <div className="lg:col-span-3">
            <Button
              variant="outline"
              size="sm"
              onClick={() => {
                requestReport('security');
                navigate('reports');
              }}
            >
              Generate security report →
            </Button>
          </div>
        </div>
      )}
    </QueryView>
  );
}

/** The rules of the administrator's firewall read; "Delete" previews the deletion in the same dialog. */
export function FirewallRules({ data }: { data: unknown }) {
  return (
    <div className="flex flex-col gap-3">
      <KeyValueGrid
        fields={[
          ['Status', () => memberOf(data, 'status')],
          ['Defaults', () => memberOf(data, 'defaults')],
          ['Logging', () => memberOf(data, 'logging')],
        ]}
      />
      <DataTable
        search={false}
        rows={listOf(memberOf(data, 'rules')) as Record<string, unknown>[]}
        rowKey={(r) => textOf(r.number)}
        columns={[
          { key: 'number', label: '#' },
          { key: 'to', label: 'To' },
          { key: 'action', label: 'Action' },
          { key: 'from', label: 'From' },
        ]}
        actions={(r) => {
          const number = finiteOrNull(r.number);
          // A line whose number did not read cannot be deleted by number.
          return number === null ? null : <ActionButton action={{ kind: 'ufw_delete', number }}>Delete</ActionButton>;
        }}
      />
    </div>
  );
}

function AddRule({ profiles }: { profiles: string[] }) {
  const [rule, setRule] = React.useState<string>('allow');
  const [port, setPort] = React.useState('');
  const [proto, setProto] = React.useState('');
  const [from, setFrom] = React.useState('');
  const listId = React.useId();
  return (
    <SectionCard title="Add rule">
      <div className="flex flex-wrap items-center gap-2">
        <Select aria-label="Rule action" value={rule} onChange={(e) => setRule(e.target.value)}>
          {RULE_ACTIONS.map((a) => (
            <option key={a} value={a}>
              {a}
            </option>
          ))}
        </Select>
        <Input
          className="w-56"
          aria-label="Port"
          placeholder="port, range or app profile"
          list={listId}
          value={port}
          onChange={(e) => setPort(e.target.value)}
        />
        <datalist id={listId}>
          {profiles.map((p) => (
            <option key={p} value={p} />
          ))}
        </datalist>
        <Select aria-label="Protocol" value={proto} onChange={(e) => setProto(e.target.value)}>
          <option value="">any proto</option>
          <option value="tcp">tcp</option>
          <option value="udp">udp</option>
        </Select>
        <Input className="w-56" aria-label="Source" placeholder="from IP/CIDR (optional)" value={from} onChange={(e) => setFrom(e.target.value)} />
        <ActionButton variant="default" disabled={port === ''} action={ufwRuleAction(rule, port, proto, from)}>
          Add rule
        </ActionButton>
      </div>
    </SectionCard>
  );
}

export function FirewallTab() {
  const q = useModuleQuery('security.firewall');
  return (
    <QueryView q={q} empty={() => false}>
      {(d) => {
        const look = firewallLook(d.enabled_in_config);
        return (
          <div className="flex flex-col gap-6">
            <div className="grid gap-4 sm:grid-cols-3">
              <StatTile label="UFW (config)" value={look.configText} tone={look.configTone} icon={Flame} />
              <StatTile label="Service" value={d.service || '—'} />
              <StatTile label="Blocked in last 24 h" value={textOf(d.blocked_last_24h) || '—'} />
            </div>
            <div className="flex flex-wrap gap-2">
              <ActionButton variant={look.toggleVariant} action={look.toggle} invalidate={['security.firewall']}>
                {look.toggleLabel}
              </ActionButton>
              <PrivilegedReadButton what="ufw_status" label="Load rules (admin)" render={(data) => <FirewallRules data={data} />} />
              <ActionButton action={{ kind: 'ufw_default', direction: 'incoming', policy: 'deny' }}>Default: deny incoming</ActionButton>
              <ActionButton action={{ kind: 'ufw_default', direction: 'outgoing', policy: 'allow' }}>Default: allow outgoing</ActionButton>
            </div>
            <AddRule profiles={d.app_profiles.map(textOf)} />
          </div>
        );
      }}
    </QueryView>
  );
}

export function PortsTab() {
  const ports = useModuleQuery('security.ports', null, { live: true, refresh: 15 });
  const conns = useModuleQuery('security.connections', null, { live: true, refresh: 10 });
  const established = React.useMemo(() => establishedOnly(conns.data ?? []), [conns.data]);
  return (
    <div className="flex flex-col gap-6">
      <SectionCard
        title="Listening services (local port scan)"
        description="Sockets accepting connections on this computer; 'exposed' means reachable from other machines unless the firewall blocks it"
      >
        <QueryView q={ports}>
          {(rows) => (
            <DataTable<ListeningSocket>
              rows={rows}
              rowKey={portRowKey}
              columns={[
                { key: 'proto', label: 'Proto' },
                { key: 'local_addr', label: 'Address' },
                { key: 'local_port', label: 'Port' },
                { key: 'service_guess', label: 'Likely service' },
                {
                  key: 'process',
                  label: 'Process',
                  text: ownerText,
                  render: (r) => ownerText(r) ?? <span className="text-muted-foreground">other user/root</span>,
                },
                {
                  key: 'exposed',
                  label: 'Exposure',
                  render: (r) => (r.exposed ? <Badge variant="warning">network</Badge> : <Badge variant="secondary">local only</Badge>),
                },
              ]}
            />
          )}
        </QueryView>
      </SectionCard>
      <SectionCard title="Active connections">
        <QueryView q={conns}>
          {() => (
            <DataTable<SocketRow>
              rows={established}
              rowKey={(_r, i) => String(i)}
              columns={[
                { key: 'proto', label: 'Proto' },
                { key: 'local_port', label: 'Local port' },
                { key: 'remote', label: 'Remote', text: (r) => `${r.remote_addr}:${textOf(r.remote_port)}`, render: (r) => `${r.remote_addr}:${textOf(r.remote_port)}` },
                { key: 'process', label: 'Process' },
                { key: 'state', label: 'State' },
              ]}
            />
          )}
        </QueryView>
      </SectionCard>
    </div>
  );
}

function SshServer() {
  const q = useModuleQuery('security.ssh');
  return (
    <SectionCard
      title="SSH server"
      actions={<PrivilegedReadButton what="sshd_effective" label="Effective config (admin)" render={(data) => <KeyValueGrid data={data as Record<string, unknown>} />} />}
    >
      <QueryView q={q} empty={() => false}>
        {(d) =>
          d.installed ? (
            <div className="flex flex-col gap-3">
              <KeyValueGrid
                fields={[
                  ['Active', d.active],
                  ['Starts at boot', d.enabled],
                  ['fail2ban active', d.fail2ban_active],
                ]}
              />
              {listOf(d.recommendations).map((r, i) => (
                <StatusPanel
                  key={i}
                  status={recommendationStatus(memberOf(r, 'severity'))}
                  title={`${textOf(memberOf(r, 'setting'))} = ${textOf(memberOf(r, 'value'))}`}
                >
                  {textOf(memberOf(r, 'text'))}
                </StatusPanel>
              ))}
              <DataTable
                search={false}
                rows={d.settings}
                rowKey={(_r, i) => String(i)}
                columns={[
                  { key: 'key', label: 'Setting' },
                  { key: 'value', label: 'Value' },
                  { key: 'file', label: 'File' },
                ]}
              />
              <div className="flex flex-wrap gap-2">
                {sshServiceButtons(d.active, d.enabled).map((b) => (
                  <ActionButton key={b.op} action={{ kind: 'service', unit: 'ssh.service', op: b.op }}>
                    {b.label}
                  </ActionButton>
                ))}
                <ActionButton action={{ kind: 'ufw_rule', rule: 'limit', port: '22', proto: 'tcp' }}>Rate-limit SSH in firewall</ActionButton>
              </div>
              {d.note && <p className="text-xs text-muted-foreground">{d.note}</p>}
            </div>
          ) : (
            <StatusPanel status="unsupported" title="OpenSSH server is not installed">
              No one can log in to this computer over SSH. The SSH client is {d.client_installed ? 'installed' : 'not installed'}. Install
              openssh-server only if you need remote access.
            </StatusPanel>
          )
        }
      </QueryView>
    </SectionCard>
  );
}

function SshKeysCard() {
  const q = useModuleQuery('security.ssh_keys');
  return (
    <SectionCard title="SSH keys">
      <QueryView q={q} empty={() => false}>
        {(d) => (
          <div className="flex flex-col gap-3">
            <KeyValueGrid
              fields={[
                ['~/.ssh permissions', sshDirText(d.ssh_dir_mode, d.ssh_dir_ok)],
                ['Authorized keys', d.authorized_keys],
                ['Known hosts', d.known_hosts],
                ['ssh-agent running', d.agent_running],
              ]}
            />
            <DataTable<SshKeyRow>
              search={false}
              rows={d.keys}
              rowKey={(r) => r.name}
              emptyText="No SSH keys."
              columns={[
                { key: 'name', label: 'Key' },
                { key: 'type', label: 'Type' },
                { key: 'bits', label: 'Bits' },
                { key: 'fingerprint', label: 'Fingerprint', className: 'font-mono text-xs' },
                {
                  key: 'passphrase_protected',
                  label: 'Passphrase',
                  render: (r) => {
                    const w = passphraseWord(r.passphrase_protected);
                    return w ? <StatusBadge s={w} /> : '—';
                  },
                },
                {
                  key: 'private_key_mode',
                  label: 'Private key perms',
                  render: (r) => {
                    const look = keyModeLook(r.private_key_mode);
                    if (!look) return null;
                    return look.bad ? <Badge variant="destructive">{look.text}</Badge> : look.text;
                  },
                },
                { key: 'weak', label: '', sort: false, render: (r) => (r.weak ? <Badge variant="warning">weak</Badge> : null) },
              ]}
            />
            <p className="text-xs text-muted-foreground">
              {textOf(d.note)} Insecure private-key permissions can be fixed in System protection → Sensitive permission audit.
            </p>
          </div>
        )}
      </QueryView>
    </SectionCard>
  );
}

export function SshTab() {
  return (
    <div className="flex flex-col gap-6">
      <SshServer />
      <SshKeysCard />
    </div>
  );
}

// Tabs "Privacy", "Event logs" and "Compliance".
import { BadgeCheck, ClipboardCheck, KeyRound, ShieldBan, ShieldCheck, UserCog } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';
import { KeyValueGrid } from '@/components/ui/values';
import { formatDateTime } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import type { CheckRecord, ComplianceControl, JournalEntry, PrivacySettingRow, SecurityProduct, SnapConnectionRow } from '@/lib/queries';
import { listOf, textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable } from '@/shared/data-table';
import { SectionCard, StatTile } from '@/shared/page-header';
import { complianceCounts, eventsEmptyText, hasEsmFixes, privacyToggle, resultVariant, vulnerabilityBadges } from './helpers';

function ResultBadge({ s }: { s: unknown }) {
  return <Badge variant={resultVariant(s)}>{textOf(s)}</Badge>;
}

export function PrivacyTab() {
  const privacy = useModuleQuery('security.privacy');
  const browsers = useModuleQuery('security.browsers');
  return (
    <div className="flex flex-col gap-6">
      <SectionCard title="Desktop privacy settings">
        <QueryView q={privacy} empty={() => false}>
          {(d) => (
            <div className="flex flex-col gap-4">
              <DataTable<PrivacySettingRow>
                search={false}
                rows={d.gnome}
                rowKey={(r) => r.key}
                columns={[
                  { key: 'setting', label: 'Setting' },
                  { key: 'value', label: 'Value' },
                ]}
                actions={(r) => {
                  const t = privacyToggle(r);
                  return t && (
                    <ActionButton action={t.action} invalidate={['security.privacy']}>
                      {t.label}
                    </ActionButton>
                  );
                }}
              />
              <KeyValueGrid
                fields={[
                  ['Apport crash reporting', d.apport_enabled],
                  ['Whoopsie (error upload) active', d.whoopsie_active],
                  ['popularity-contest installed', d.popularity_contest_installed],
                  ['ubuntu-report installed', d.ubuntu_report_installed],
                  ['Location service running', d.location_service_active],
                  ['Camera currently in use by', d.camera_in_use.length > 0 ? d.camera_in_use.map(textOf).join(', ') : 'nobody'],
                ]}
              />
            </div>
          )}
        </QueryView>
      </SectionCard>
      <SectionCard title="Application permissions (Snap sensitive interfaces)">
        <QueryView q={privacy} empty={() => false}>
          {(d) => (
            <DataTable<SnapConnectionRow>
              rows={d.sensitive_snap_permissions}
              rowKey={(_r, i) => String(i)}
              emptyText="No snaps have sensitive interfaces connected."
              columns={[
                { key: 'app', label: 'App' },
                { key: 'interface', label: 'Permission' },
              ]}
              actions={(r) => <ActionButton action={{ kind: 'snap_connect', plug: r.plug, connect: false }}>Revoke</ActionButton>}
            />
          )}
        </QueryView>
      </SectionCard>
      <SectionCard title="Browser privacy audit">
        <QueryView q={browsers}>
          {(list) => (
            <div className="grid gap-4 md:grid-cols-2">
              {list.map((b, i) => (
                <div key={i} className="rounded-2xl border border-border p-4">
                  <h3 className="mb-2 text-[13px] font-bold">
                    {b.browser} — {b.profile}
                  </h3>
                  <KeyValueGrid cols={1} fields={b.settings.map((s) => [s.setting, () => s.value])} />
                </div>
              ))}
            </div>
          )}
        </QueryView>
      </SectionCard>
    </div>
  );
}

const EVENT_TABS = [
  { value: 'auth', label: 'Authentication', icon: KeyRound, list: 'auth' },
  { value: 'sudo', label: 'sudo', icon: UserCog, list: 'sudo' },
  { value: 'pk', label: 'PolicyKit', icon: ShieldCheck, list: 'pkexec' },
  { value: 'fw', label: 'Firewall blocks', icon: ShieldBan, list: 'firewall_blocks' },
  { value: 'audit', label: 'Audit', icon: ClipboardCheck, list: 'audit' },
] as const;

export function EventsTab() {
  const q = useModuleQuery('security.events');
  return (
    <QueryView q={q} empty={() => false}>
      {(d) => (
        <Tabs defaultValue="auth">
          <TabsList>
            {EVENT_TABS.map(({ value, label, icon: Icon }) => (
              <TabsTrigger key={value} value={value}>
                <Icon aria-hidden />
                {label}
              </TabsTrigger>
            ))}
          </TabsList>
          {EVENT_TABS.map(({ value, list }) => (
            <TabsContent key={value} value={value}>
              <DataTable<JournalEntry>
                rows={listOf(d[list]) as JournalEntry[]}
                rowKey={(_r, i) => String(i)}
                emptyText={eventsEmptyText(list, d.auditd_installed)}
                columns={[
                  { key: 'ts', label: 'Time', render: (r) => formatDateTime(r.ts) },
                  { key: 'ident', label: 'Source' },
                  { key: 'message', label: 'Message' },
                ]}
              />
            </TabsContent>
          ))}
        </Tabs>
      )}
    </QueryView>
  );
}

function Vulnerabilities() {
  const q = useModuleQuery('security.vulnerabilities');
  return (
    <SectionCard title="Known vulnerabilities" description="Confirmed: published security fixes not yet installed. Nothing here is a guess.">
      <QueryView q={q} empty={() => false}>
        {(d) => {
          const confirmed = typeof d.confirmed?.count === 'number' ? d.confirmed.count : 0;
          return (
            <div className="flex flex-col gap-3">
              <div className="flex flex-wrap gap-2">
                {vulnerabilityBadges(d).map((b) => (
                  <Badge key={b.text} variant={b.variant}>
                    {b.text}
                  </Badge>
                ))}
              </div>
              {confirmed !== 0 ? (
                <DataTable
                  search={false}
                  rows={d.confirmed?.packages as Record<string, unknown>[]}
                  rowKey={(r) => textOf(r.package)}
                  columns={[
                    { key: 'package', label: 'Package' },
                    { key: 'installed', label: 'Installed' },
                    { key: 'fixed_in', label: 'Fixed in' },
                  ]}
                />
              ) : (
                <p className="text-[13px]">No pending security updates in the local package indexes.</p>
              )}
              {hasEsmFixes(d) && (
                <StatusPanel status="partial" title="Extended Security Maintenance fixes exist">
                  These fixes are delivered only with Ubuntu Pro (free for personal use on up to 5 machines). Attach with &apos;sudo pro attach&apos;.
                </StatusPanel>
              )}
              {d.pro_note && <p className="text-xs text-muted-foreground">{d.pro_note}</p>}
              <p className="text-xs text-muted-foreground">{d.method}</p>
            </div>
          );
        }}
      </QueryView>
    </SectionCard>
  );
}

function EndpointProtection() {
  const q = useModuleQuery('security.antivirus');
  return (
    <SectionCard title="Endpoint protection" description="Installed security products (detection only)">
      <QueryView q={q} empty={() => false}>
        {(d) => (
          <div className="flex flex-col gap-3">
            {d.products.length > 0 ? (
              <DataTable<SecurityProduct>
                search={false}
                rows={d.products}
                rowKey={(r) => r.product}
                columns={[
                  { key: 'product', label: 'Product' },
                  { key: 'running', label: 'Status', render: (r) => <StatusBadge s={r.running ? 'running' : 'inactive'} /> },
                  { key: 'signatures_updated', label: 'Signatures', render: (r) => (r.signatures_updated ? formatDateTime(r.signatures_updated) : '—') },
                ]}
              />
            ) : (
              <StatusPanel status="unsupported" title="No endpoint protection product detected">
                Ubuntu does not ship an antivirus by default. Organisations that require one typically deploy ClamAV, Microsoft Defender for
                Endpoint, Sophos or CrowdStrike.
              </StatusPanel>
            )}
            {d.note && <p className="text-xs text-muted-foreground">{d.note}</p>}
          </div>
        )}
      </QueryView>
    </SectionCard>
  );
}

export function ComplianceTab() {
  const compliance = useModuleQuery('security.compliance');
  const policy = useModuleQuery('security.password_policy');
  return (
    <div className="flex flex-col gap-6">
      <QueryView q={compliance} empty={() => false}>
        {(d) => {
          const counts = complianceCounts(d.controls);
          return (
            <div className="flex flex-col gap-6">
              <div className="grid gap-4 sm:grid-cols-3">
                <StatTile
                  label="Baseline compliance"
                  value={`${textOf(d.percent)}%`}
                  sub={`${textOf(d.passed)} of ${textOf(d.evaluated)} controls pass`}
                  icon={BadgeCheck}
                />
                <StatTile label="Controls failing" value={counts.failing} />
                <StatTile label="Not evaluated" value={counts.unknown} sub="Hardware or permissions do not allow the check" />
              </div>
              <SectionCard title="Controls" description={d.framework}>
                <DataTable<ComplianceControl>
                  search={false}
                  rows={d.controls}
                  rowKey={(r) => r.id}
                  columns={[
                    { key: 'area', label: 'Area' },
                    { key: 'control', label: 'Control' },
                    { key: 'status', label: 'Result', render: (r) => <ResultBadge s={r.status} /> },
                    { key: 'evidence', label: 'Evidence', className: 'text-muted-foreground' },
                  ]}
                />
              </SectionCard>
            </div>
          );
        }}
      </QueryView>
      <div className="grid gap-6 xl:grid-cols-2">
        <Vulnerabilities />
        <EndpointProtection />
      </div>
      <SectionCard title="Password policy">
        <QueryView q={policy} empty={() => false}>
          {(d) => (
            <div className="flex flex-col gap-3">
              <DataTable<CheckRecord>
                search={false}
                rows={d.checks}
                rowKey={(r) => r.id}
                columns={[
                  { key: 'check', label: 'Check' },
                  { key: 'status', label: 'Result', render: (r) => <ResultBadge s={r.status} /> },
                  { key: 'detail', label: 'Current setting' },
                  { key: 'fix', label: 'How to change', className: 'text-muted-foreground' },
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

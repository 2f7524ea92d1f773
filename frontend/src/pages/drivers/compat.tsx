import * as React from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { Save } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Details, DetailsSummary } from '@/components/ui/details';
import { CodeBlock, KeyValueGrid } from '@/components/ui/values';
import { formatBytes, formatDateTime } from '@/lib/format';
import { refreshQueries, useModuleQuery } from '@/lib/query';
import { listOf, textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { runQueryWithToast } from '@/shared/notify';
import { SectionCard } from '@/shared/page-header';
import { savedTo } from './drivers';

type Row = Record<string, unknown>;
const rowsOf = (v: unknown) => listOf(v) as Row[];
const byPosition = (_row: unknown, i: number) => String(i);

const PACKAGE_COLUMNS: Column<Row>[] = [
  { key: 'package', label: 'Package' },
  { key: 'version', label: 'Version' },
];

const SAVED_COLUMNS: Column<Row>[] = [
  { key: 'name', label: 'Saved manifest' },
  { key: 'size', label: 'Size', align: 'right', render: (r) => formatBytes(r.size) },
  { key: 'path', label: 'Location', className: 'break-all font-mono text-xs' },
];

function DriverBackup() {
  const q = useModuleQuery('drivers.backup');
  const client = useQueryClient();
  const [busy, setBusy] = React.useState(false);
  const save = async () => {
    setBusy(true);
    const reply = await runQueryWithToast('drivers.backup_save', {}, { success: 'Driver manifest saved', successBody: savedTo });
    setBusy(false);
    if (reply !== null) void refreshQueries(client, ['drivers.backup']);
  };
  return (
    <SectionCard
      title="Driver backup"
      description="A manifest of driver packages, firmware and DKMS modules so the same drivers can be reinstalled later"
      actions={
        <Button variant="outline" size="sm" loading={busy} onClick={() => void save()}>
          {!busy && <Save aria-hidden />}
          Save manifest
        </Button>
      }
    >
      <QueryView q={q} empty={() => false}>
        {(d) => {
          const manifest = d.manifest;
          const backups = rowsOf(d.backups);
          return (
            <div className="flex flex-col gap-3">
              <div className="flex flex-wrap gap-1.5">
                <Badge variant="secondary">Kernel {manifest.kernel}</Badge>
                <Badge variant="outline">{manifest.packages.length} driver packages</Badge>
                <Badge variant="outline">{manifest.dkms.length} DKMS modules</Badge>
                <Badge variant="outline">{backups.length} saved manifests</Badge>
              </div>
              <DataTable
                columns={PACKAGE_COLUMNS}
                rows={rowsOf(manifest.packages)}
                rowKey={(r) => textOf(r.package)}
                search={false}
                maxHeight="40vh"
              />
              {backups.length > 0 && <DataTable columns={SAVED_COLUMNS} rows={backups} rowKey={(r) => textOf(r.name)} />}
              <p className="text-xs text-muted-foreground">{manifest.restore}</p>
            </div>
          );
        }}
      </QueryView>
    </SectionCard>
  );
}

const ISSUE_COLUMNS: Column<Row>[] = [
  { key: 'severity', label: 'Severity', render: (r) => <StatusBadge s={r.severity} /> },
  { key: 'device', label: 'Device' },
  { key: 'issue', label: 'Issue' },
  { key: 'advice', label: 'Advice' },
];

function CompatReport() {
  const q = useModuleQuery('drivers.compat');
  return (
    <SectionCard title="Hardware compatibility report">
      <QueryView q={q} empty={() => false}>
        {(d) => (
          <div className="flex flex-col gap-3">
            {d.summary !== '' && (
              <div>
                <Badge variant="success">{d.summary}</Badge>
              </div>
            )}
            <DataTable
              columns={ISSUE_COLUMNS}
              rows={rowsOf(d.issues)}
              rowKey={byPosition}
              search={false}
              emptyText="No compatibility issues."
            />
            <KeyValueGrid
              fields={[
                ['Kernel', d.kernel],
                ['HWE kernel installed', d.hwe],
              ]}
            />
            <StatusPanel title="Driver rollback">{d.rollback}</StatusPanel>
          </div>
        )}
      </QueryView>
    </SectionCard>
  );
}

const RECOMMENDED_COLUMNS: Column<Row>[] = [
  { key: 'package', label: 'Driver package' },
  {
    key: 'recommended',
    label: 'Recommended',
    render: (r) => (r.recommended === true ? <Badge variant="default">recommended</Badge> : null),
  },
  { key: 'installed', label: 'Installed' },
];

function Recommendations() {
  const q = useModuleQuery('drivers.recommendations');
  return (
    <SectionCard title="Recommended & available drivers (ubuntu-drivers)">
      <QueryView q={q} empty={() => false}>
        {(d) => (
          <div className="flex flex-col gap-3">
            <DataTable
              columns={RECOMMENDED_COLUMNS}
              rows={rowsOf(d.available)}
              rowKey={(r) => textOf(r.package)}
              search={false}
              emptyText={d.note}
              actions={(r) =>
                r.installed === true ? (
                  <ActionButton action={{ kind: 'apt_remove', packages: [textOf(r.package)], purge: false }}>Remove</ActionButton>
                ) : (
                  <ActionButton action={{ kind: 'apt_install', packages: [textOf(r.package)] }}>Install</ActionButton>
                )
              }
            />
            <Details>
              <DetailsSummary>ubuntu-drivers devices</DetailsSummary>
              <CodeBlock value={d.devices} />
            </Details>
          </div>
        )}
      </QueryView>
    </SectionCard>
  );
}

const ERROR_COLUMNS: Column<Row>[] = [
  { key: 'ts', label: 'Time', render: (r) => formatDateTime(r.ts) },
  { key: 'message', label: 'Message' },
];

function DriverErrors() {
  const q = useModuleQuery('drivers.errors');
  return (
    <SectionCard title="Driver & firmware errors (this boot)">
      <QueryView q={q} empty={(d) => !Array.isArray(d.errors) || d.errors.length === 0} emptyText="No driver errors logged this boot.">
        {(d) => <DataTable columns={ERROR_COLUMNS} rows={rowsOf(d.errors)} rowKey={byPosition} />}
      </QueryView>
    </SectionCard>
  );
}

function Guide() {
  return (
    <SectionCard title="Troubleshooting guide">
      <ul className="list-disc space-y-1.5 pl-5 text-[13px]">
        <li>
          <b>Graphics</b>: if the desktop is slow or external monitors fail, check the active driver above; for NVIDIA install the
          recommended driver and restart.
        </li>
        <li>
          <b>Wi-Fi</b>: “no driver” or firmware load errors usually need the <code>linux-firmware</code> package or a newer HWE
          kernel.
        </li>
        <li>
          <b>Bluetooth</b>: restart bluetooth.service in Services; check rfkill state in Devices → Bluetooth.
        </li>
        <li>
          <b>Audio</b>: confirm the controller has <code>snd_hda_intel</code> or <code>snd_sof</code> bound, then pick the output in
          Devices → Audio.
        </li>
        <li>
          <b>USB</b>: look for over-current or descriptor errors in the error list; try another port or cable.
        </li>
      </ul>
    </SectionCard>
  );
}

export function CompatTab() {
  return (
    <div className="flex flex-col gap-6">
      <DriverBackup />
      <CompatReport />
      <Recommendations />
      <DriverErrors />
      <Guide />
    </div>
  );
}

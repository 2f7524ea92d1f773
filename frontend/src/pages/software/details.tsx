// The package details dialog shared by Applications, APT packages, Snaps and Flatpak.
import * as React from 'react';
import { RotateCcw, Trash2, Wrench } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Details, DetailsSummary } from '@/components/ui/details';
import { Dialog, DialogContent, DialogTitle } from '@/components/ui/dialog';
import { Select } from '@/components/ui/select';
import { CodeBlock, KeyValueGrid } from '@/components/ui/values';
import { formatBytes, formatDateTime } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import { listOf, memberOf, textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { channelOptions, detailValue, installedSize, requiredByText } from './software-model';

export interface DetailsItem {
  name: string;
  source: string;
}

type Data = Record<string, unknown>;

const field = (d: Data, key: string) => memberOf(memberOf(d, 'fields'), key);

const PROCESS_COLUMNS: Column<Data>[] = [
  { key: 'name', label: 'Process' },
  { key: 'pid', label: 'PID' },
  { key: 'cpu', label: 'CPU %' },
  { key: 'mem', label: 'Memory', render: (p) => formatBytes(p.mem) },
  { key: 'write_total', label: 'Disk written', render: (p) => formatBytes(p.write_total) },
];

function AptDetails({ d }: { d: Data }) {
  const name = textOf(d.name);
  const processes = listOf(d.processes) as Data[];
  return (
    <div className="flex flex-col gap-4">
      <KeyValueGrid
        data={d}
        fields={[
          ['Installed', detailValue(d.installed)],
          ['Repository version', detailValue(d.candidate)],
          ['Update available', detailValue(d.update_available)],
          ['Auto-installed (dependency)', detailValue(d.auto_installed)],
          ['Files', detailValue(d.file_count)],
          ['Maintainer/publisher', detailValue(field(d, 'Maintainer'))],
          ['Section', detailValue(field(d, 'Section'))],
          ['Homepage', detailValue(field(d, 'Homepage'))],
          ['Installed size', installedSize(field(d, 'Installed-Size'))],
          ['Source', detailValue(textOf(field(d, 'Source')) || name)],
        ]}
      />
      <p className="text-[13px]">
        <b>Depends:</b> {textOf(field(d, 'Depends')) || '—'}
      </p>
      <p className="text-[13px]">
        <b>Required by (installed):</b> {requiredByText(d.required_by)}
      </p>
      {processes.length > 0 && (
        <div className="flex flex-col gap-2">
          <b className="text-[13px]">Running processes:</b>
          <DataTable columns={PROCESS_COLUMNS} rows={processes} rowKey={(p) => textOf(p.pid)} search={false} dense />
        </div>
      )}
      <Details>
        <DetailsSummary>Version policy (installed vs repository)</DetailsSummary>
        <CodeBlock value={textOf(d.policy)} />
      </Details>
      <CodeBlock value={textOf(field(d, 'Description'))} className="max-h-48" />
      <div className="flex flex-wrap gap-2">
        {d.update_available === true && (
          <ActionButton action={{ kind: 'apt_upgrade', packages: [name] }} variant="default">
            Update
          </ActionButton>
        )}
        <ActionButton action={{ kind: 'apt_reinstall', packages: [name] }} icon={<Wrench aria-hidden />}>
          Repair (reinstall)
        </ActionButton>
        <ActionButton action={{ kind: 'apt_remove', packages: [name], purge: false }} icon={<Trash2 aria-hidden />}>
          Remove
        </ActionButton>
        <ActionButton action={{ kind: 'apt_remove', packages: [name], purge: true }} icon={<Trash2 aria-hidden />} variant="destructive">
          Purge
        </ActionButton>
        <ActionButton action={{ kind: 'apt_hold', package: name, hold: true }}>Hold version</ActionButton>
      </div>
    </div>
  );
}

interface Connection {
  plug: string;
  interface: unknown;
  connected: boolean;
}

const CONNECTION_COLUMNS: Column<Connection>[] = [
  { key: 'interface', label: 'Interface' },
  { key: 'plug', label: 'Plug' },
  { key: 'connected', label: 'Connected', render: (c) => <StatusBadge s={c.connected ? 'connected' : 'disabled'} /> },
];

function SnapDetails({ d, name }: { d: Data; name: string }) {
  const [channel, setChannel] = React.useState('');
  const info = memberOf(d, 'info');
  const options = channelOptions(d.channels);
  const hasChannels = d.channels !== null && d.channels !== undefined && typeof d.channels === 'object';
  return (
    <div className="flex flex-col gap-4">
      <KeyValueGrid
        fields={[
          ['Version', textOf(memberOf(info, 'version'))],
          ['Revision', textOf(memberOf(info, 'revision'))],
          ['Channel', textOf(memberOf(info, 'tracking-channel'))],
          ['Publisher', textOf(memberOf(memberOf(info, 'publisher'), 'display-name'))],
          ['Confinement', textOf(memberOf(info, 'confinement'))],
          ['Size', formatBytes(memberOf(info, 'installed-size'))],
          ['Installed', formatDateTime(memberOf(info, 'install-date'))],
        ]}
      />
      {hasChannels && (
        <div className="flex flex-wrap items-center gap-2">
          <Select aria-label="Channel" title="Channel" value={channel} onChange={(e) => setChannel(e.target.value)}>
            <option value="">Switch channel…</option>
            {options.map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </Select>
          <ActionButton action={{ kind: 'snap_switch', name, channel }} disabled={!channel}>
            Switch
          </ActionButton>
        </div>
      )}
      <h3 className="text-[13px] font-semibold">Permissions (interfaces)</h3>
      <DataTable
        columns={CONNECTION_COLUMNS}
        rows={listOf(d.connections) as Connection[]}
        rowKey={(c) => c.plug}
        search={false}
        dense
        actions={(c) => (
          <ActionButton action={{ kind: 'snap_connect', plug: c.plug, connect: !c.connected }}>{c.connected ? 'Revoke' : 'Allow'}</ActionButton>
        )}
      />
      <div className="flex flex-wrap gap-2">
        <ActionButton action={{ kind: 'snap_refresh', name }}>Update</ActionButton>
        <ActionButton action={{ kind: 'snap_revert', name }} icon={<RotateCcw aria-hidden />}>
          Revert to previous
        </ActionButton>
        <ActionButton action={{ kind: 'snap_remove', name, purge: false }} icon={<Trash2 aria-hidden />}>
          Remove
        </ActionButton>
      </div>
    </div>
  );
}

const FLATPAK_PERMISSIONS = ['network', 'home', 'x11', 'pulseaudio', 'devices', 'bluetooth', 'xdg-download'];

function FlatpakDetails({ d, name }: { d: Data; name: string }) {
  return (
    <div className="flex flex-col gap-4">
      <CodeBlock value={d.info ?? ''} />
      <h3 className="text-[13px] font-semibold">Permissions</h3>
      <CodeBlock value={memberOf(d.permissions, 'permissions') ?? ''} />
      <div className="flex flex-wrap gap-2">
        {FLATPAK_PERMISSIONS.map((permission) => (
          <ActionButton key={permission} action={{ kind: 'flatpak_override', app: name, permission, allow: false }}>
            {`Deny ${permission}`}
          </ActionButton>
        ))}
        <ActionButton action={{ kind: 'flatpak_remove', app: name, delete_data: false }} icon={<Trash2 aria-hidden />}>
          Remove
        </ActionButton>
      </div>
    </div>
  );
}

function DetailsBody({ item }: { item: DetailsItem }) {
  const q = useModuleQuery('software.details', { name: item.name, source: item.source });
  return (
    <QueryView q={q}>
      {(d) => {
        const data = (d ?? {}) as Data;
        if (item.source === 'apt') return <AptDetails d={data} />;
        if (item.source === 'snap') return <SnapDetails d={data} name={item.name} />;
        return <FlatpakDetails d={data} name={item.name} />;
      }}
    </QueryView>
  );
}

export function PackageDetailsDialog({ item, onClose }: { item: DetailsItem | null; onClose: () => void }) {
  return (
    <Dialog open={item !== null} onOpenChange={(open) => !open && onClose()}>
      {item && (
        <DialogContent wide aria-describedby={undefined}>
          <DialogTitle className="flex items-center gap-2">
            {item.name}
            <Badge variant="secondary">{item.source}</Badge>
          </DialogTitle>
          <DetailsBody item={item} />
        </DialogContent>
      )}
    </Dialog>
  );
}

/** A details-dialog state of one tab. */
export function useDetails(): [DetailsItem | null, (item: DetailsItem | null) => void] {
  return React.useState<DetailsItem | null>(null);
}

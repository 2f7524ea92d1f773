import * as React from 'react';
import { HardDrive, Lock, LockKeyhole, Trash2, Usb, Wrench } from 'lucide-react';
import { ActionButton, PrivilegedReadButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Details, DetailsSummary } from '@/components/ui/details';
import { Input, InlineField } from '@/components/ui/input';
import { Select } from '@/components/ui/select';
import { CodeBlock, KeyValueGrid } from '@/components/ui/values';
import { formatBytes } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import type { BlockDisk } from '@/lib/queries';
import { listOf, memberOf, textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { diskTitle, isMemoryDisk, isSystemDisk, mountsOf, partitionRows, rowActions, schedulerText, trimSupport, vendorText, type PartitionRow } from './model';

/** The result of a privileged SMART read: findings, then the attribute table or the NVMe log, then the raw JSON. */
export function SmartView({ data, output }: { data: unknown; output: unknown }) {
  const interpretation = memberOf(output, 'interpretation');
  const findings = listOf(memberOf(interpretation, 'findings'));
  const note = textOf(memberOf(interpretation, 'note'));
  const table = memberOf(memberOf(data, 'ata_smart_attributes'), 'table');
  const nvme = memberOf(data, 'nvme_smart_health_information_log');
  return (
    <div className="flex flex-col gap-3" data-testid="smart-view">
      {findings.map((f, i) => (
        <div key={i} className="flex items-center gap-2 text-[13px]">
          <StatusBadge s={memberOf(f, 'severity')} />
          <span>{textOf(memberOf(f, 'text'))}</span>
        </div>
      ))}
      {note && <p className="text-xs text-muted-foreground">{note}</p>}
      {Array.isArray(table) && (
        <DataTable
          search={false}
          rows={table as Record<string, unknown>[]}
          rowKey={(r, i) => textOf(memberOf(r, 'id')) || String(i)}
          columns={[
            { key: 'id', label: 'ID' },
            { key: 'name', label: 'Attribute' },
            { key: 'value', label: 'Value' },
            { key: 'worst', label: 'Worst' },
            { key: 'thresh', label: 'Threshold' },
            { key: 'raw.string', label: 'Raw' },
          ]}
        />
      )}
      {nvme !== null && nvme !== undefined && typeof nvme === 'object' && (
        <KeyValueGrid data={nvme as Record<string, unknown>} />
      )}
      <Details>
        <DetailsSummary>Raw smartctl JSON</DetailsSummary>
        <CodeBlock value={data ?? null} />
      </Details>
    </div>
  );
}

const FORMAT_TYPES = ['ext4', 'exfat', 'vfat', 'ntfs', 'btrfs', 'xfs'];
const PARTITION_TYPES = ['ext4', 'fat32', 'ntfs', 'btrfs', 'xfs', 'linux-swap'];

function FormatControl({ path }: { path: string }) {
  const [fstype, setFstype] = React.useState('ext4');
  const [label, setLabel] = React.useState('');
  return (
    <span className="flex items-center gap-1">
      <Select aria-label="Filesystem" value={fstype} onChange={(e) => setFstype(e.target.value)} className="min-w-24">
        {FORMAT_TYPES.map((t) => (
          <option key={t} value={t}>
            {t}
          </option>
        ))}
      </Select>
      <Input aria-label="Label" placeholder="label" className="w-24" value={label} onChange={(e) => setLabel(e.target.value)} />
      <ActionButton variant="destructive" action={{ kind: 'format', device: path, fstype, label }}>
        Format
      </ActionButton>
    </span>
  );
}

function RowButtons({ row, disk }: { row: Record<string, unknown>; disk: string }) {
  const path = textOf(row.path);
  return (
    <>
      {rowActions(row).map((a) => {
        switch (a) {
          case 'unmount':
            return (
              <ActionButton key={a} action={{ kind: 'unmount', device: path }}>
                Unmount
              </ActionButton>
            );
          case 'mount':
            return (
              <ActionButton key={a} action={{ kind: 'mount', device: path }}>
                Mount
              </ActionButton>
            );
          case 'lock':
            return (
              <ActionButton key={a} icon={<Lock aria-hidden />} action={{ kind: 'luks_close', mapper: textOf(row.name) }}>
                Lock
              </ActionButton>
            );
          case 'check':
            return (
              <ActionButton key={a} icon={<Wrench aria-hidden />} action={{ kind: 'fsck', device: path, repair: false }}>
                Check
              </ActionButton>
            );
          case 'repair':
            return (
              <ActionButton key={a} icon={<Wrench aria-hidden />} action={{ kind: 'fsck', device: path, repair: true }}>
                Repair
              </ActionButton>
            );
          case 'format':
            return <FormatControl key={a} path={path} />;
          case 'delete':
            return (
              <ActionButton
                key={a}
                variant="destructive"
                icon={<Trash2 aria-hidden />}
                action={{ kind: 'partition_delete', disk, number: Number(row.partn) }}
              >
                Delete
              </ActionButton>
            );
          default:
            return null;
        }
      })}
    </>
  );
}

const PARTITION_COLUMNS: Column<PartitionRow>[] = [
  {
    key: 'path',
    label: 'Partition',
    text: (p) => p.row.path,
    sortValue: (p) => p.row.path,
    render: (p) => (
      <span className="font-mono text-xs" style={{ paddingLeft: (p.depth - 1) * 14 }}>
        {textOf(p.row.path)}
      </span>
    ),
  },
  { key: 'type', label: 'Type', text: (p) => p.row.type, render: (p) => textOf(p.row.type) },
  {
    key: 'size',
    label: 'Size',
    align: 'right',
    sortValue: (p) => p.row.size,
    render: (p) => formatBytes(p.row.size),
  },
  { key: 'fstype', label: 'Filesystem', render: (p) => textOf(p.row.fstype) || '—' },
  { key: 'label', label: 'Label', render: (p) => textOf(p.row.label) || '—' },
  {
    key: 'mountpoints',
    label: 'Mounted at',
    render: (p) => {
      const m = mountsOf(p.row);
      return m.length > 0 ? m.join(', ') : <span className="text-muted-foreground">not mounted</span>;
    },
  },
  { key: 'fsuse%', label: 'Used', render: (p) => textOf(p.row['fsuse%']) || '—' },
  { key: 'parttypename', label: 'Partition type', render: (p) => textOf(p.row.parttypename) || '—' },
];

/** The create form's table choice: keeping the table is the safe default; a new table wipes the disk. */
export const KEEP_TABLE = '';

function PartitionForm({ disk, rows }: { disk: string; rows: PartitionRow[] }) {
  const [start, setStart] = React.useState('');
  const [end, setEnd] = React.useState('');
  const [fstype, setFstype] = React.useState('ext4');
  const [table, setTable] = React.useState(KEEP_TABLE);
  const num = (t: string) => (t.trim() === '' ? 0 : Number(t));
  return (
    <Details>
      <DetailsSummary>Create / grow partition…</DetailsSummary>
      <div className="flex flex-col gap-3">
        <div className="flex flex-wrap items-center gap-2">
          <InlineField label="Start" unit="MiB" value={start} onChange={(e) => setStart(e.target.value)} />
          <InlineField label="End" unit="MiB" value={end} onChange={(e) => setEnd(e.target.value)} />
          <Select aria-label="New partition filesystem" value={fstype} onChange={(e) => setFstype(e.target.value)}>
            {PARTITION_TYPES.map((t) => (
              <option key={t} value={t}>
                {t}
              </option>
            ))}
          </Select>
          <Select aria-label="Partition table" value={table} onChange={(e) => setTable(e.target.value)}>
            <option value="">Keep existing table</option>
            <option value="gpt">New GPT table (erases all)</option>
            <option value="msdos">New MBR table (erases all)</option>
          </Select>
          <ActionButton
            variant="default"
            action={{
              kind: 'partition_create',
              disk,
              start_mib: num(start),
              end_mib: num(end),
              fstype,
              new_table: table === KEEP_TABLE ? null : table,
            }}
          >
            Create partition
          </ActionButton>
        </div>
        <div className="flex flex-wrap gap-2">
          {rows
            .filter((p) => p.row.partn !== null && p.row.partn !== undefined && p.row.partn !== '')
            .map((p) => (
              <ActionButton
                key={textOf(p.row.path)}
                action={{ kind: 'partition_grow', disk, number: Number(p.row.partn), end_mib: num(end) }}
              >
                Grow {textOf(p.row.name)} to End
              </ActionButton>
            ))}
        </div>
        <p className="text-xs text-muted-foreground">
          Sizes in MiB from the start of the disk. Shrinking is not offered (risk of data loss). Every operation is previewed
          with the affected partitions.
        </p>
      </div>
    </Details>
  );
}

/** smartctl reads SMART: the button is offered only where it is installed. */
function ReadSmartButton({ path }: { path: string }) {
  const q = useModuleQuery('storage.smart', { device: path });
  if (q.data?.smartctl_installed !== true) return null;
  return <PrivilegedReadButton what="smart" arg={path} label="Read SMART (admin)" render={(data, output) => <SmartView data={data} output={output} />} />;
}

// Values straight from lsblk; the grid draws any of them.
const kv = (x: unknown) => x as object | null | undefined;

function DiskCard({ disk }: { disk: BlockDisk }) {
  const path = disk.path;
  const system = isSystemDisk(disk);
  const drive = !isMemoryDisk(disk);
  const rows = React.useMemo(() => partitionRows(disk), [disk]);
  const temp = disk.temperature_c;
  return (
    <SectionCard
      title={
        <>
          <HardDrive aria-hidden className="size-4" />
          <span>{diskTitle(disk)}</span>
          <Badge>{disk.class}</Badge>
          {disk.external && <Badge variant="secondary">External/removable</Badge>}
          {system && <Badge variant="outline">System disk</Badge>}
        </>
      }
      actions={
        <>
          {disk.external && (
            <ActionButton icon={<Usb aria-hidden />} action={{ kind: 'power_off_drive', device: path }}>
              Safely eject
            </ActionButton>
          )}
          {drive && <ReadSmartButton path={path} />}
          {drive && !system && (
            <ActionButton variant="destructive" icon={<LockKeyhole aria-hidden />} action={{ kind: 'secure_erase_device', device: path }}>
              Secure erase…
            </ActionButton>
          )}
        </>
      }
    >
      <div className="flex flex-col gap-4">
        <KeyValueGrid
          cols={3}
          fields={[
            ['Capacity', formatBytes(disk.size)],
            ['Connection', kv(disk.tran)],
            ['Rotational', kv(disk.rota)],
            ['Vendor', vendorText(disk.vendor)],
            ['Serial', kv(disk.serial)],
            ['Firmware rev', kv(disk.rev)],
            ['Partition table', kv(disk.pttype)],
            ['Temperature', temp === null || temp === undefined ? null : `${temp}°C`],
            ['I/O scheduler', schedulerText(disk.scheduler)],
            ['Read-only', kv(disk.ro)],
            ['TRIM support', trimSupport(disk['disc-max'])],
            ['WWN', kv(disk.wwn)],
          ]}
        />
        <DataTable
          search={false}
          rows={rows}
          rowKey={(p) => textOf(p.row.path)}
          columns={PARTITION_COLUMNS}
          actions={(p) => <RowButtons row={p.row} disk={path} />}
          emptyText={mountsOf(disk).length ? `No partitions: the whole disk is mounted at ${mountsOf(disk).join(', ')}.` : 'No partitions.'}
        />
        {drive && !system && <PartitionForm disk={path} rows={rows} />}
      </div>
    </SectionCard>
  );
}

export function DevicesTab() {
  const q = useModuleQuery('storage.devices', null, { live: true, refresh: 30 });
  return (
    <QueryView q={q} empty={(d) => !d}>
      {(d) => d && (
        <div className="flex flex-col gap-5">
          {d.disks.map((disk, i) => (
            <div key={disk.path || i} data-disk-card={disk.path}>
              <DiskCard disk={disk as BlockDisk} />
            </div>
          ))}
          <p className="text-xs text-muted-foreground">{textOf(d.loop_devices)} loop devices (snaps) hidden.</p>
        </div>
      )}
    </QueryView>
  );
}

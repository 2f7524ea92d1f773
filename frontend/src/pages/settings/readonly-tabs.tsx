import { QueryView, StatusPanel } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { CodeBlock, KeyValueGrid } from '@/components/ui/values';
import { useModuleQuery } from '@/lib/query';
import { listOf, textOf } from '@/lib/text';
import { DataTable } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { formatBytes } from '@/lib/format';
import { journalUsageText } from '@/lib/journal-size';
import { overridesText, swapRows, type SwapRow } from './settings';

type Row = Record<string, unknown>;
const rowsOf = (v: unknown) => listOf(v) as Row[];
const mono = 'font-mono text-xs';

export function BootTab() {
  const boot = useModuleQuery('settings.boot');
  return (
    <QueryView q={boot} empty={() => false}>
      {(b) => (
        <div className="flex flex-col gap-4">
          <KeyValueGrid
            fields={[
              ['Firmware', b.firmware],
              ['Default boot target', b.default_target],
              ['Secure Boot', b.secure_boot.state || null],
              ['grub.cfg readable', b.grub_cfg_readable],
            ]}
          />
          {b.note && <StatusPanel>{b.note}</StatusPanel>}
          <SectionCard title="GRUB configuration (/etc/default/grub)">
            <DataTable
              rows={rowsOf(b.grub_default)}
              search={false}
              rowKey={(r) => textOf(r.key)}
              columns={[
                { key: 'key', label: 'Setting' },
                { key: 'value', label: 'Value', className: mono },
              ]}
            />
            {rowsOf(b.grub_d).map((f) => (
              <CodeBlock key={textOf(f.file)} className="mt-3 max-h-[8rem]" value={`# ${textOf(f.file)}\n${textOf(f.content)}`} />
            ))}
          </SectionCard>
          <SectionCard title="Boot menu entries">
            <CodeBlock
              className="max-h-[10rem]"
              value={b.menu_entries.length > 0 ? b.menu_entries.join('\n') : 'grub.cfg not readable'}
            />
          </SectionCard>
          {b.efibootmgr && (
            <SectionCard title="UEFI boot entries">
              <CodeBlock value={b.efibootmgr} />
            </SectionCard>
          )}
          {b.bootctl && (
            <SectionCard title="bootctl status">
              <CodeBlock value={b.bootctl} />
            </SectionCard>
          )}
        </div>
      )}
    </QueryView>
  );
}

export function KernelTab() {
  const k = useModuleQuery('settings.kernel_params');
  return (
    <QueryView q={k} empty={() => false}>
      {(d) => (
        <div className="flex flex-col gap-4">
          <SectionCard title="Kernel command line">
            <div className="flex flex-wrap gap-1.5" data-testid="kernel-params">
              {d.params.map((p, i) => (
                <Badge key={`${p}-${i}`} variant="secondary" className="normal-case">
                  {p}
                </Badge>
              ))}
            </div>
          </SectionCard>
          <SectionCard title="Selected kernel parameters (sysctl)">
            <DataTable
              rows={rowsOf(d.sysctl)}
              search={false}
              rowKey={(r) => textOf(r.key)}
              columns={[
                { key: 'key', label: 'Parameter', className: mono },
                { key: 'value', label: 'Value' },
              ]}
            />
          </SectionCard>
          <SectionCard title="sysctl configuration files">
            <DataTable
              rows={rowsOf(d.sysctl_files)}
              search={false}
              rowKey={(r) => textOf(r.file)}
              columns={[
                { key: 'file', label: 'File' },
                { key: 'settings', label: 'Settings', className: mono },
              ]}
            />
          </SectionCard>
        </div>
      )}
    </QueryView>
  );
}

export function SystemdTab() {
  const s = useModuleQuery('settings.systemd');
  return (
    <QueryView q={s} empty={() => false}>
      {(d) => (
        <div className="flex flex-col gap-4">
          <KeyValueGrid
            fields={[
              ['Journal disk usage', journalUsageText(d.journal_usage)],
              ['zram swap', d.zram],
              ['vm.swappiness', d.swappiness],
            ]}
          />
          <SectionCard title="Swap configuration">
            {swapRows(d.swap) === null ? (
              <p className="text-xs text-muted-foreground">/proc/swaps could not be read.</p>
            ) : (
              <DataTable<SwapRow>
                rows={swapRows(d.swap) ?? []}
                search={false}
                rowKey={(r) => r.name}
                emptyText="No swap in use"
                columns={[
                  { key: 'name', label: 'Swap area', className: mono },
                  { key: 'type', label: 'Type' },
                  { key: 'size', label: 'Size', render: (r) => formatBytes(r.size) },
                  { key: 'used', label: 'Used', render: (r) => formatBytes(r.used) },
                  { key: 'priority', label: 'Priority' },
                ]}
              />
            )}
          </SectionCard>
          <SectionCard title="Mount configuration (fstab)">
            <DataTable
              rows={rowsOf(d.fstab.fstab)}
              search={false}
              rowKey={(_r, i) => String(i)}
              columns={[
                { key: 'source', label: 'Source' },
                { key: 'target', label: 'Mount' },
                { key: 'fstype', label: 'Type' },
                { key: 'options', label: 'Options' },
              ]}
            />
          </SectionCard>
          <SectionCard title="systemd configuration overrides">
            <DataTable
              rows={rowsOf(d.files)}
              search={false}
              rowKey={(r) => textOf(r.file)}
              columns={[
                { key: 'file', label: 'File' },
                { key: 'override', label: 'Non-default settings', className: mono, render: (r) => overridesText(r), text: (r) => overridesText(r) },
                {
                  key: 'dropins',
                  label: 'Drop-ins',
                  render: (r) => rowsOf(r.dropins).map((f) => textOf(f.file)).join(', '),
                },
              ]}
            />
          </SectionCard>
        </div>
      )}
    </QueryView>
  );
}

export function EnvironmentTab() {
  const e = useModuleQuery('settings.environment');
  return (
    <QueryView q={e} empty={() => false}>
      {(d) => (
        <div className="flex flex-col gap-4">
          <KeyValueGrid
            fields={[
              ['Login shell', d.default_shell],
              ['Current shell', d.shell],
            ]}
          />
          <SectionCard title="/etc/environment">
            <CodeBlock value={d.etc_environment} />
          </SectionCard>
          <SectionCard title="Session environment (secrets masked)">
            <DataTable
              rows={rowsOf(d.session.variables)}
              rowKey={(r) => textOf(r.name)}
              columns={[
                { key: 'name', label: 'Variable', className: mono },
                { key: 'value', label: 'Value', className: `${mono} break-all` },
              ]}
            />
          </SectionCard>
        </div>
      )}
    </QueryView>
  );
}

export function ReposTab() {
  const r = useModuleQuery('software.repos');
  return (
    <QueryView q={r} empty={() => false}>
      {(d) => (
        <DataTable
          rows={rowsOf(d.repositories)}
          rowKey={(_r, i) => String(i)}
          columns={[
            { key: 'file', label: 'File', className: mono },
            { key: 'format', label: 'Format' },
            { key: 'uris', label: 'Source', render: (row) => textOf(row.uris) || textOf(row.line) || '—', text: (row) => textOf(row.uris) || textOf(row.line) },
            { key: 'suites', label: 'Suites' },
            { key: 'components', label: 'Components' },
            { key: 'enabled', label: 'Enabled' },
          ]}
        />
      )}
    </QueryView>
  );
}

import { QueryView } from '@/components/query-view';
import { PrivilegedReadButton, ActionButton } from '@/components/action-button';
import { KeyValueGrid } from '@/components/ui/values';
import { formatDateTime, percentTone } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import type { BlockDisk } from '@/lib/queries';
import { DataTable } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { SmartView } from './devices';
import { diskTitle, storageErrorsEmpty } from './model';

function SmartCard({ disk }: { disk: BlockDisk }) {
  const path = disk.path;
  const q = useModuleQuery('storage.smart', { device: path });
  return (
    <SectionCard
      title={diskTitle(disk)}
      actions={
        // Both buttons run smartctl: none is offered where it is not installed.
        q.data?.smartctl_installed === true && (
          <>
            <PrivilegedReadButton what="smart" arg={path} label="Read SMART" render={(data, output) => <SmartView data={data} output={output} />} />
            <ActionButton action={{ kind: 'smart_self_test', device: path }}>Self-test</ActionButton>
          </>
        )
      }
    >
      <QueryView q={q}>
        {(s) => s && (
          <KeyValueGrid
            cols={1}
            fields={[
              [
                'Temperature',
                s.temperature_c === null || s.temperature_c === undefined ? null : (
                  <span className={percentTone(s.temperature_c)}>{`${s.temperature_c}°C`}</span>
                ),
              ],
              ['Model', s.model],
              ['Firmware', s.firmware_rev],
              ['Controller state', s.state],
              ['smartmontools installed', s.smartctl_installed],
            ]}
          />
        )}
      </QueryView>
      <p className="mt-3 text-xs text-muted-foreground">
        SMART reports what the drive measures; it cannot predict exact remaining lifespan.
      </p>
    </SectionCard>
  );
}

export function HealthTab() {
  const devices = useModuleQuery('storage.devices');
  const errors = useModuleQuery('storage.errors', null, { live: true, refresh: 120 });
  return (
    <div className="flex flex-col gap-5">
      <QueryView q={devices}>
        {(d) => d && (
          <div className="grid gap-4 lg:grid-cols-2">
            {d.disks
              .filter((k) => k.type === 'disk' && !k.name.startsWith('zram'))
              .map((k, i) => (
                <SmartCard key={k.path || i} disk={k as BlockDisk} />
              ))}
          </div>
        )}
      </QueryView>
      <SectionCard title="Disk & filesystem error monitoring" description="Kernel I/O errors, ext4/Btrfs error counters">
        <QueryView q={errors} empty={storageErrorsEmpty} emptyText="No storage errors found in the kernel log.">
          {(e) => (
            <div className="flex flex-col gap-3">
              <DataTable
                rows={e.kernel_messages}
                rowKey={(_r, i) => String(i)}
                columns={[
                  { key: 'ts', label: 'Time', render: (r) => formatDateTime(r.ts) },
                  { key: 'message', label: 'Message', render: (r) => r.message },
                ]}
              />
              {e.ext4.length > 0 && (
                <KeyValueGrid
                  fields={e.ext4.map((x) => [x.device, `${x.ext4_errors_count} errors`])}
                />
              )}
            </div>
          )}
        </QueryView>
      </SectionCard>
    </div>
  );
}

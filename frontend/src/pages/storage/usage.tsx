import { QueryView } from '@/components/query-view';
import { ProgressBar } from '@/components/ui/progress';
import { KeyValueGrid } from '@/components/ui/values';
import { barTone, formatBytes } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import { textOf } from '@/lib/text';
import { DataTable } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { reservedText } from './model';

export function UsageTab() {
  const usage = useModuleQuery('storage.usage', null, { live: true, refresh: 30 });
  const enc = useModuleQuery('storage.encryption');
  const fstab = useModuleQuery('storage.fstab');
  return (
    <div className="flex flex-col gap-5">
      <QueryView q={usage}>
        {(rows) => (
          <div className="grid gap-4 md:grid-cols-2">
            {rows.map((r, i) => {
              const fs = r as Record<string, unknown>;
              return (
                <div key={`${textOf(fs.mount)}-${textOf(fs.device)}-${i}`} className="rounded-2xl border border-border p-4" data-mount={textOf(fs.mount)}>
                  <div className="font-semibold">{textOf(fs.mount)}</div>
                  <div className="text-xs text-muted-foreground">
                    {textOf(fs.fstype)} · {textOf(fs.device)}
                  </div>
                  <ProgressBar
                    className="my-2"
                    value={typeof fs.used_pct === 'number' ? fs.used_pct : null}
                    label={`${textOf(fs.mount)} usage`}
                    indicatorClass={barTone(fs.used_pct, 80, 90)}
                  />
                  <div className="flex flex-wrap justify-between gap-2 text-xs">
                    <span data-testid="used">
                      {formatBytes(fs.used)} used ({textOf(fs.used_pct)}%)
                    </span>
                    <span className="text-muted-foreground">
                      {formatBytes(fs.available)} free of {formatBytes(fs.total)}
                    </span>
                  </div>
                  {reservedText(fs) && (
                    <div className="text-xs text-muted-foreground" data-testid="reserved">
                      {reservedText(fs)}
                    </div>
                  )}
                </div>
              );
            })}
          </div>
        )}
      </QueryView>
      <SectionCard title="Encryption status">
        <QueryView q={enc}>
          {(e) => (
            <div className="flex flex-col gap-3">
              <KeyValueGrid
                fields={[
                  ['Root filesystem encrypted', e.root_encrypted],
                  ['Home encrypted', e.home_encrypted],
                  ['Swap encrypted or absent', e.swap_encrypted_or_none],
                  ['cryptsetup installed', e.cryptsetup_installed],
                ]}
              />
              {e.luks_devices.length > 0 && (
                <DataTable
                  search={false}
                  rows={e.luks_devices}
                  rowKey={(r, i) => textOf(r.device) || String(i)}
                  columns={[
                    { key: 'device', label: 'LUKS device' },
                    { key: 'unlocked', label: 'Unlocked' },
                    { key: 'mapping', label: 'Mapping' },
                  ]}
                />
              )}
              {e.note && <p className="text-xs text-muted-foreground">{e.note}</p>}
            </div>
          )}
        </QueryView>
      </SectionCard>
      <SectionCard title="Mount configuration (/etc/fstab)">
        <QueryView q={fstab}>
          {(f) => (
            <DataTable
              search={false}
              rows={f.fstab as Record<string, unknown>[]}
              rowKey={(_r, i) => String(i)}
              columns={[
                { key: 'source', label: 'Source' },
                { key: 'target', label: 'Mount point' },
                { key: 'fstype', label: 'Type' },
                { key: 'options', label: 'Options' },
                { key: 'pass', label: 'fsck' },
              ]}
            />
          )}
        </QueryView>
      </SectionCard>
    </div>
  );
}

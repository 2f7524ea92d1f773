import * as React from 'react';
import { Download, HardDriveDownload, Lock, RefreshCw, TriangleAlert } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Dialog, DialogContent, DialogTitle } from '@/components/ui/dialog';
import { Select } from '@/components/ui/select';
import { CodeBlock } from '@/components/ui/values';
import { useModuleQuery } from '@/lib/query';
import type { AptUpdateRow } from '@/lib/queries';
import { textOf } from '@/lib/text';
import { DataTable, type Column } from '@/shared/data-table';
import { installableCount, listsRefreshed, matchesType, typeBadges } from './updates-model';

const COLUMNS: Column<AptUpdateRow>[] = [
  { key: 'name', label: 'Package' },
  { key: 'from', label: 'Installed', className: 'font-mono text-xs' },
  { key: 'to', label: 'New', className: 'font-mono text-xs' },
  { key: 'origin', label: 'Origin', className: 'text-xs' },
  {
    key: 'type',
    label: 'Type',
    sort: false,
    render: (r) => (
      <span className="flex flex-wrap gap-1">
        {typeBadges(r).map(([text, tone]) => (
          <Badge key={text} variant={tone}>
            {text}
          </Badge>
        ))}
      </span>
    ),
    text: (r) => typeBadges(r).map(([t]) => t).join(' '),
  },
];

function ChangelogDialog({ pkg, onClose }: { pkg: string | null; onClose: () => void }) {
  return (
    <Dialog open={pkg !== null} onOpenChange={(open) => !open && onClose()}>
      {pkg !== null && (
        <DialogContent wide aria-describedby={undefined}>
          <DialogTitle>{`${pkg} — update details`}</DialogTitle>
          <ChangelogBody pkg={pkg} />
        </DialogContent>
      )}
    </Dialog>
  );
}

function ChangelogBody({ pkg }: { pkg: string }) {
  const q = useModuleQuery('updates.changelog', { package: pkg });
  return (
    <QueryView q={q}>
      {(d) => (
        <div className="flex flex-col gap-3">
          <p className="text-[13px]">
            Version change: <code>{textOf(d?.from) || '?'}</code> → <code>{textOf(d?.to) || '?'}</code>
          </p>
          {d?.note && <StatusPanel status="partial">{d?.note}</StatusPanel>}
          <CodeBlock value={textOf(d?.online_changelog) || d?.local_changelog || 'No changelog available'} />
        </div>
      )}
    </QueryView>
  );
}

export function AptTab() {
  const q = useModuleQuery('updates.apt');
  const [selected, setSelected] = React.useState<AptUpdateRow[]>([]);
  const [type, setType] = React.useState('all');
  const [details, setDetails] = React.useState<string | null>(null);
  return (
    <QueryView q={q} empty={(d) => !d || typeof d !== 'object'}>
      {(d) => {
        const rows = Array.isArray(d.packages) ? d.packages : [];
        const names = selected.map((r) => r.name);
        return (
          <div className="flex flex-col gap-3">
            <div className="flex flex-wrap items-center gap-2 text-[13px]">
              <span>{`Package lists refreshed ${listsRefreshed(d.lists_age_secs)}. `}</span>
              <ActionButton action={{ kind: 'apt_update_index' }} icon={<RefreshCw aria-hidden />} invalidate={['updates.apt', 'updates.summary']}>
                Refresh indexes
              </ActionButton>
              <ActionButton action={{ kind: 'apt_download_only' }} icon={<HardDriveDownload aria-hidden />}>
                Download only
              </ActionButton>
            </div>
            {d.note && <StatusPanel status="partial">{d.note}</StatusPanel>}
            <div className="flex flex-wrap gap-2">
              <ActionButton
                action={{ kind: 'apt_upgrade', packages: [] }}
                variant="default"
                icon={<Download aria-hidden />}
                disabled={rows.length === 0}
                invalidate={['updates.apt', 'updates.summary', 'updates.reboot']}
              >
                {`Install all (${installableCount(rows)})`}
              </ActionButton>
              <ActionButton action={{ kind: 'apt_upgrade', packages: names }} disabled={names.length === 0} invalidate={['updates.apt']}>
                {`Update selected (${names.length})`}
              </ActionButton>
              <ActionButton action={{ kind: 'apt_full_upgrade' }} icon={<TriangleAlert aria-hidden />} disabled={!rows.some((r) => r.kept_back)}>
                Full upgrade (incl. kept back)
              </ActionButton>
            </div>
            <DataTable
              columns={COLUMNS}
              rows={rows.filter((r) => matchesType(r, type))}
              rowKey={(r) => r.name}
              selectable
              onSelect={setSelected}
              onRowClick={(r) => setDetails(r.name)}
              filters={
                <Select aria-label="Filter updates" title="Filter updates" value={type} onChange={(e) => setType(e.target.value)}>
                  <option value="all">All</option>
                  <option value="security">Security</option>
                  <option value="kernel">Kernel</option>
                  <option value="driver">Drivers & firmware</option>
                  <option value="kept">Kept back</option>
                </Select>
              }
              actions={(r) => (
                <>
                  <Button variant="ghost" size="sm" onClick={() => setDetails(r.name)}>
                    Details
                  </Button>
                  <ActionButton action={{ kind: 'apt_hold', package: r.name, hold: true }} icon={<Lock aria-hidden />}>
                    Hold
                  </ActionButton>
                </>
              )}
            />
            <ChangelogDialog pkg={details} onClose={() => setDetails(null)} />
          </div>
        );
      }}
    </QueryView>
  );
}

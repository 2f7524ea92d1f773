import * as React from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { History, Minus, Pencil, Plus, ScanSearch, type LucideIcon } from 'lucide-react';
import { QueryView } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { EmptyState } from '@/components/ui/empty-state';
import { countOf, formatDateTime } from '@/lib/format';
import { replyData, refreshQueries, useModuleQuery } from '@/lib/query';
import { listOf, memberOf, textOf } from '@/lib/text';
import { DataTable } from './data-table';
import { notify, runQueryWithToast } from './notify';
import { SectionCard } from './page-header';

export interface ChangeEntry {
  type: 'added' | 'removed' | 'changed';
  item: string;
  detail: string;
}

/** The added items, then the removed, then the changed ones ("old → new"). */
export function changeEntries(diff: unknown): ChangeEntry[] {
  const added = listOf(memberOf(diff, 'added')).map(
    (e): ChangeEntry => ({ type: 'added', item: textOf(memberOf(e, 'item')), detail: textOf(memberOf(e, 'value')) }),
  );
  const removed = listOf(memberOf(diff, 'removed')).map(
    (e): ChangeEntry => ({ type: 'removed', item: textOf(memberOf(e, 'item')), detail: textOf(memberOf(e, 'value')) }),
  );
  const changed = listOf(memberOf(diff, 'changed')).map(
    (e): ChangeEntry => ({
      type: 'changed',
      item: textOf(memberOf(e, 'item')),
      detail: `${textOf(memberOf(e, 'from'))} → ${textOf(memberOf(e, 'to'))}`,
    }),
  );
  return [...added, ...removed, ...changed];
}

const TYPE_LOOK: Record<ChangeEntry['type'], { variant: 'success' | 'destructive' | 'warning'; icon: LucideIcon }> = {
  added: { variant: 'success', icon: Plus },
  removed: { variant: 'destructive', icon: Minus },
  changed: { variant: 'warning', icon: Pencil },
};

/** The toast that tells what a check found; nothing for a failed check (its error toast has shown). */
export function announceCheck(reply: unknown): void {
  if (reply === null) return;
  const result = memberOf(replyData(reply), 'result');
  if (memberOf(result, 'baseline') === true) {
    notify.info('Baseline recorded', 'Future changes will be compared with this state.');
  } else if (memberOf(result, 'changed') === true) {
    notify.warning('Changes detected', `${countOf(changeEntries(memberOf(result, 'diff')).length, 'difference')} recorded`);
  } else {
    notify.success('No changes', 'Matches the recorded state.');
  }
}

type ViewName = 'changes.hardware' | 'changes.permissions';
type CheckName = 'changes.hardware_check' | 'changes.permissions_check';

export interface ChangeHistoryProps {
  name: ViewName;
  checkName: CheckName;
  title: string;
  description: string;
  itemsTitle: string;
}

export function ChangeHistory({ name, checkName, title, description, itemsTitle }: ChangeHistoryProps) {
  const client = useQueryClient();
  const q = useModuleQuery(name);
  const [busy, setBusy] = React.useState(false);

  const check = async () => {
    setBusy(true);
    const reply = await runQueryWithToast(checkName, {});
    setBusy(false);
    void refreshQueries(client, [name]);
    announceCheck(reply);
  };

  return (
    <QueryView q={q}>
      {(data) => {
        const events = listOf(memberOf(data, 'history')).filter((h) => memberOf(h, 'kind') === 'change');
        const items = listOf(memberOf(data, 'items'));
        const since = memberOf(data, 'since');
        const checked = memberOf(data, 'checked');
        return (
          <div className="flex flex-col gap-6">
            <SectionCard
              title={title}
              description={description}
              actions={
                <Button variant="outline" size="sm" loading={busy} onClick={() => void check()}>
                  <ScanSearch aria-hidden />
                  Check now
                </Button>
              }
            >
              <div className="mb-4 flex flex-wrap gap-2">
                <Badge variant="secondary">Tracking since {since ? formatDateTime(since) : '—'}</Badge>
                <Badge variant="outline">Last checked {checked ? formatDateTime(checked) : '—'}</Badge>
                <Badge variant="outline">{countOf(events.length, 'change event')}</Badge>
              </div>
              {events.length === 0 ? (
                <EmptyState
                  compact
                  icon={History}
                  title="No changes recorded"
                  description="Checks run automatically every 30 minutes while Zerlap Orvan or its background agent is running."
                />
              ) : (
                <div className="flex flex-col gap-3">
                  {events.map((ev, i) => (
                    <div key={i} className="inset-panel p-4">
                      <div className="mb-2 flex items-baseline justify-between gap-3">
                        <span className="text-[0.875rem] font-bold">{textOf(memberOf(ev, 'summary'))}</span>
                        <span className="text-xs text-muted-foreground">{formatDateTime(memberOf(ev, 'ts'))}</span>
                      </div>
                      <ul className="flex flex-col gap-1.5">
                        {changeEntries(memberOf(ev, 'diff')).map((c, j) => {
                          const look = TYPE_LOOK[c.type];
                          const Icon = look.icon;
                          return (
                            <li key={j} className="flex flex-wrap items-center gap-2 text-[0.875rem]">
                              <Badge variant={look.variant}>
                                <Icon aria-hidden />
                                {c.type}
                              </Badge>
                              <span className="font-medium">{c.item}</span>
                              <span className="break-words text-muted-foreground">{c.detail}</span>
                            </li>
                          );
                        })}
                      </ul>
                    </div>
                  ))}
                </div>
              )}
            </SectionCard>
            <SectionCard title={itemsTitle} description="The current recorded state that changes are compared against">
              <DataTable
                rows={items}
                rowKey={(r) => textOf(memberOf(r, 'item'))}
                columns={[
                  { key: 'item', label: 'Item' },
                  { key: 'value', label: 'Value', className: 'break-words' },
                ]}
              />
            </SectionCard>
          </div>
        );
      }}
    </QueryView>
  );
}

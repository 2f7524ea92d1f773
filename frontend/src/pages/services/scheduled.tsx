import { ActionButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { KeyValueGrid } from '@/components/ui/values';
import type { CronJobs, TimerRow } from '@/lib/queries';
import { useModuleQuery } from '@/lib/query';
import { textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { emptyWhenComplete, microsText } from './services';

const TIMER_COLUMNS: Column<TimerRow>[] = [
  { key: 'unit', label: 'Timer' },
  { key: 'activates', label: 'Runs' },
  { key: 'next', label: 'Next', render: (r) => microsText(r.next) },
  { key: 'last', label: 'Last', render: (r) => microsText(r.last) },
  { key: 'user', label: 'User' },
];

type UserCron = CronJobs['user'][number];
type SystemCron = CronJobs['system'][number];

const USER_CRON_COLUMNS: Column<UserCron>[] = [
  { key: 'entry', label: 'Entry', className: 'font-mono text-xs' },
  { key: 'enabled', label: 'Enabled', render: (r) => <StatusBadge s={r.enabled ? 'enabled' : 'disabled'} /> },
];

const SYSTEM_CRON_COLUMNS: Column<SystemCron>[] = [
  { key: 'file', label: 'File' },
  { key: 'entry', label: 'Entry', className: 'font-mono text-xs' },
];

// The rows are systemctl's own: a unit that is not a name is offered nothing.
function timerActions(r: TimerRow) {
  const user = r.user === true;
  const unit = typeof r.unit === 'string' ? r.unit : null;
  const runs = typeof r.activates === 'string' ? r.activates : null;
  return (
    <>
      {unit !== null && (
        <>
          <ActionButton action={{ kind: 'service', unit, user, op: 'stop' }}>Stop</ActionButton>
          <ActionButton action={{ kind: 'service', unit, user, op: 'disable' }}>Disable</ActionButton>
        </>
      )}
      {runs !== null && <ActionButton action={{ kind: 'service', unit: runs, user, op: 'start' }}>Run now</ActionButton>}
    </>
  );
}

export function ScheduledTab() {
  const timers = useModuleQuery('services.timers');
  const cron = useModuleQuery('services.cron');
  return (
    <div className="flex flex-col gap-6">
      <SectionCard title="systemd timers">
        <QueryView q={timers} empty={emptyWhenComplete(timers)}>
          {(rows) =>
            rows.length === 0 ? null : (
              <DataTable
                columns={TIMER_COLUMNS}
                rows={rows}
                rowKey={(r) => `${textOf(r.unit)}${String(r.user)}`}
                actions={timerActions}
              />
            )
          }
        </QueryView>
      </SectionCard>
      <SectionCard title="Cron jobs">
        <QueryView q={cron} empty={() => false}>
          {(d) => (
            <div className="flex flex-col gap-4">
              <h3 className="text-[13px] font-bold">Your crontab</h3>
              <DataTable
                columns={USER_CRON_COLUMNS}
                rows={d.user as UserCron[]}
                rowKey={(r) => textOf(r.line_no)}
                search={false}
                emptyText="No user cron jobs."
                actions={(r) => (
                  <ActionButton action={{ kind: 'cron_toggle', line_no: r.line_no, enabled: !r.enabled }} invalidate={['services.cron']}>
                    {r.enabled ? 'Disable' : 'Enable'}
                  </ActionButton>
                )}
              />
              <h3 className="text-[13px] font-bold">System cron</h3>
              <DataTable columns={SYSTEM_CRON_COLUMNS} rows={d.system as SystemCron[]} rowKey={(_r, i) => String(i)} search={false} />
              <KeyValueGrid
                data={null}
                fields={d.periodic.map((p) => {
                  const { period, scripts } = p as CronJobs['periodic'][number];
                  const names = scripts;
                  return [period, names.length ? names.join(', ') : 'none'];
                })}
              />
              <p className="text-xs text-muted-foreground">{d.note}</p>
            </div>
          )}
        </QueryView>
      </SectionCard>
    </div>
  );
}

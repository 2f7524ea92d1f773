import * as React from 'react';
import { CalendarClock } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Details, DetailsSummary } from '@/components/ui/details';
import { InlineField } from '@/components/ui/input';
import { KeyValueGrid } from '@/components/ui/values';
import { formatDateTime } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import { listOf, memberOf, textOf } from '@/lib/text';
import { AdviceList } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { DesktopSettingRow } from '@/shared/desktop-setting-row';
import { SectionCard } from '@/shared/page-header';
import { minutesOf } from './power';

type Row = Record<string, unknown>;
const rowsOf = (v: unknown) => listOf(v) as Row[];

export function ProfilesTab() {
  const profiles = useModuleQuery('power.profiles', null, { live: true, refresh: 15 });
  const settings = useModuleQuery('power.settings');
  return (
    <div className="flex flex-col gap-6">
      <QueryView q={profiles} empty={() => false}>
        {(p) => (
          <SectionCard title="Power profile">
            <div className="flex flex-wrap gap-2">
              {p.available.map((name) => (
                <ActionButton
                  key={name}
                  action={{ kind: 'set_power_profile', profile: name }}
                  invalidate={['power.profiles']}
                  variant={name === p.active ? 'default' : 'outline'}
                >
                  {name}
                </ActionButton>
              ))}
            </div>
            {p.degraded !== '' && (
              <StatusPanel className="mt-3">{p.degraded}</StatusPanel>
            )}
            <KeyValueGrid
              className="mt-4"
              fields={[
                ['CPU scaling driver', p?.cpu_driver],
                ['Governor', p?.governor],
                ['Energy/performance preference', p?.epp],
                ['Available EPP', p?.epp_available],
                ['Platform profile (firmware)', p?.platform_profile],
                ['P-state', p?.pstate],
                ['Turbo disabled', p?.no_turbo],
              ]}
            />
          </SectionCard>
        )}
      </QueryView>
      <QueryView q={settings} empty={() => false}>
        {(s) => (
          <SectionCard title="Automatic power saving">
            <DesktopSettingRow
              entries={s.gnome}
              id="power-saver-low-battery"
              label="Switch to power saver on low battery"
              invalidate={['power.settings']}
            />
          </SectionCard>
        )}
      </QueryView>
    </div>
  );
}

const TOP_COLUMNS: Column<Row>[] = [
  { key: 'name', label: 'Process' },
  { key: 'pid', label: 'PID' },
  { key: 'cpu', label: 'CPU %' },
];

const IRQ_COLUMNS: Column<Row>[] = [
  { key: 'irq', label: 'IRQ' },
  { key: 'source', label: 'Source' },
  { key: 'count', label: 'Count' },
];

export function ConsumersTab() {
  const consumers = useModuleQuery('power.consumers', null, { live: true, refresh: 10 });
  const tips = useModuleQuery('power.recommendations');
  return (
    <div className="flex flex-col gap-6">
      <QueryView q={consumers} empty={() => false}>
        {(c) => {
          const watts = c.system_power_w;
          return (
            <div className="flex flex-col gap-4">
              <p className="text-[13px]">
                System power draw:{' '}
                {typeof watts === 'number' && Number.isFinite(watts) ? `${watts} W` : 'not measured on this system'}
              </p>
              <DataTable
                columns={TOP_COLUMNS}
                rows={rowsOf(c.top_cpu)}
                rowKey={(r) => textOf(r.pid)}
                search={false}
                actions={(r) => (
                  <ActionButton action={{ kind: 'process_renice', pid: Number(r.pid), nice: 15 }}>Lower priority</ActionButton>
                )}
              />
              <Details>
                <DetailsSummary>Busiest interrupt sources</DetailsSummary>
                <DataTable
                  columns={IRQ_COLUMNS}
                  rows={rowsOf(c.interrupt_sources)}
                  rowKey={(r) => textOf(r.irq)}
                  search={false}
                />
              </Details>
            </div>
          );
        }}
      </QueryView>
      <SectionCard title="Power usage recommendations">
        <QueryView q={tips} emptyText="No power recommendations.">
          {(list) => <AdviceList rows={list} />}
        </QueryView>
      </SectionCard>
    </div>
  );
}

export function ScheduleTab() {
  const q = useModuleQuery('power.schedule', null, { live: true, refresh: 30 });
  const [minutes, setMinutes] = React.useState('60');
  const n = minutesOf(minutes);
  return (
    <div className="flex flex-col gap-4">
      <QueryView q={q} empty={() => false}>
        {(d) => {
          const scheduled = d.scheduled;
          return scheduled !== null && scheduled !== undefined ? (
            <StatusPanel title={`Scheduled ${textOf(memberOf(scheduled, 'mode'))}`}>{formatDateTime(memberOf(scheduled, 'at'))}</StatusPanel>
          ) : (
            <p className="text-[13px] text-muted-foreground">Nothing scheduled.</p>
          );
        }}
      </QueryView>
      <div className="flex flex-wrap items-center gap-2">
        <InlineField label="In" unit="min" value={minutes} onChange={(e) => setMinutes(e.target.value)} />
        <ActionButton
          action={{ kind: 'schedule_shutdown', minutes: n, reboot: false }}
          invalidate={['power.schedule']}
          icon={<CalendarClock aria-hidden />}
        >
          Schedule shutdown
        </ActionButton>
        <ActionButton action={{ kind: 'schedule_shutdown', minutes: n, reboot: true }} invalidate={['power.schedule']}>
          Schedule restart
        </ActionButton>
        <ActionButton action={{ kind: 'cancel_shutdown' }} invalidate={['power.schedule']}>
          Cancel
        </ActionButton>
      </div>
    </div>
  );
}

import * as React from 'react';
import { CalendarClock } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Input } from '@/components/ui/input';
import { Switch } from '@/components/ui/switch';
import { CodeBlock, KeyValueGrid } from '@/components/ui/values';
import { formatDateTime } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import { textOf } from '@/lib/text';
import { SectionCard } from '@/shared/page-header';
import { autoUpdatesOn, extendedSupportLabel, lifecycleBadge } from './updates-model';

function Lifecycle() {
  const q = useModuleQuery('updates.lifecycle');
  return (
    <SectionCard title="Release support lifecycle" description="The distribution's own support dates (distro-info-data)">
      {/* A release the table does not list answers its code name only: the reason, not empty dates. */}
      <QueryView q={q} empty={(d) => !d || typeof d !== 'object' || d.status === undefined}>
        {(d) => {
          const badge = lifecycleBadge(d.status);
          const latest = d.latest_lts;
          return (
            <div className="flex flex-col gap-3">
              <div className="flex items-center gap-2">
                <Badge variant={badge.tone}>{badge.text}</Badge>
                {d.lts === true && <Badge variant="secondary">LTS</Badge>}
              </div>
              <KeyValueGrid
                fields={[
                  ['Release', `${textOf(d.release)} (${textOf(d.series_name)})`],
                  ['Released', textOf(d.released)],
                  ['Standard security support until', textOf(d.standard_support_ends)],
                  ['Days left', textOf(d.days_left)],
                  [extendedSupportLabel(d.source), textOf(d.esm_ends) || '—'],
                  ['Newest LTS available', latest ? `${latest.version} (${latest.released})` : '—'],
                ]}
              />
              {textOf(d.advice) && <p className="text-[13px]">{textOf(d.advice)}</p>}
              <p className="text-xs text-muted-foreground">
                {`Source: ${textOf(d.source)}`}
                {d.source_updated ? ` · updated ${formatDateTime(d.source_updated)}` : ''}
              </p>
            </div>
          );
        }}
      </QueryView>
    </SectionCard>
  );
}

function Release() {
  const q = useModuleQuery('updates.release', null, { staleTime: 600_000 });
  return (
    <QueryView q={q} empty={(d) => !d || typeof d !== 'object'}>
      {(d) => (
        <div className="flex flex-col gap-2 text-[13px]">
          <p>{`Current: ${d.current}`}</p>
          <p>
            New release available: {d.available === true ? <Badge variant="warning">yes</Badge> : 'no'}
          </p>
          <CodeBlock value={textOf(d.output)} className="max-h-40" />
          {d.how && <StatusPanel status="partial">{d.how}</StatusPanel>}
        </div>
      )}
    </QueryView>
  );
}

function Policy() {
  const q = useModuleQuery('updates.policy');
  const [schedule, setSchedule] = React.useState('Sat 03:00');
  return (
    <QueryView q={q} empty={(d) => !d || typeof d !== 'object'}>
      {(d) => {
        const on = autoUpdatesOn(d.unattended_days);
        return (
          <div className="grid gap-6 lg:grid-cols-2">
            <SectionCard title="Automatic security updates">
              <div className="flex flex-col gap-3">
                <label className="flex items-center gap-3 text-[13px]">
                  <Switch checked={on} disabled aria-label="Automatic updates" />
                  {on ? 'Enabled (unattended-upgrades)' : 'Disabled'}
                </label>
                <div className="flex flex-wrap gap-2">
                  <ActionButton action={{ kind: 'set_auto_updates', enabled: true, download: true, interval_days: 1 }}>Enable daily</ActionButton>
                  <ActionButton action={{ kind: 'set_auto_updates', enabled: false }}>Disable</ActionButton>
                </div>
                <KeyValueGrid
                  cols={1}
                  fields={[
                    ['Update lists every (days)', textOf(d.update_lists_days)],
                    ['Download every (days)', textOf(d.download_days)],
                    ['Allowed origins', d.allowed_origins.map(textOf).join(', ')],
                  ]}
                />
              </div>
            </SectionCard>
            <SectionCard title="Maintenance window (schedule)">
              <div className="flex flex-col gap-3">
                <p className="text-[13px]">When unattended upgrades install updates (systemd OnCalendar syntax).</p>
                <div className="flex flex-wrap items-center gap-2">
                  <Input aria-label="OnCalendar" className="w-56" value={schedule} onChange={(e) => setSchedule(e.target.value)} />
                  <ActionButton action={{ kind: 'set_update_schedule', on_calendar: schedule }} icon={<CalendarClock aria-hidden />}>
                    Apply
                  </ActionButton>
                </div>
                <CodeBlock value={d.apt_daily_upgrade} className="max-h-32" />
                {d.custom_schedule ? <CodeBlock value={textOf(d.custom_schedule)} className="max-h-32" /> : null}
              </div>
            </SectionCard>
            <SectionCard title="Notifications">
              <KeyValueGrid
                cols={1}
                fields={[
                  ['Ubuntu Software Updater check interval (days)', textOf(d.notifier_interval_days)],
                  ['Release upgrade prompt', textOf(d.release_upgrade_prompt)],
                ]}
              />
              <p className="mt-3 text-xs text-muted-foreground">Zerlap Orvan also alerts about pending updates (Alerts → Rules → Updates).</p>
            </SectionCard>
            <SectionCard title="Distribution upgrade">
              <Release />
            </SectionCard>
          </div>
        );
      }}
    </QueryView>
  );
}

export function PolicyTab() {
  return (
    <div className="flex flex-col gap-6">
      <Lifecycle />
      <Policy />
    </div>
  );
}


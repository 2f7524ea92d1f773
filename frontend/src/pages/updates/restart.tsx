import * as React from 'react';
import { CalendarClock, Power, RotateCcw } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { InlineField } from '@/components/ui/input';
import { useModuleQuery } from '@/lib/query';
import { textOf } from '@/lib/text';
import { SectionCard } from '@/shared/page-header';
import { numberOfBox } from '../software/software-model';

export function RestartTab() {
  const q = useModuleQuery('updates.reboot', null, { live: true, refresh: 60 });
  const [text, setText] = React.useState('30');
  const minutes = numberOfBox(text);
  return (
    <SectionCard title="Restart & shutdown">
      <QueryView q={q} empty={(d) => !d || typeof d !== 'object'}>
        {(d) => (
          <div className="flex flex-col gap-3">
            {d.required === true ? (
              <StatusPanel status="permission_required" title="A restart is required">
                {d.packages.map(textOf).join(', ')}
              </StatusPanel>
            ) : (
              <div>
                <Badge variant="success">No restart required</Badge>
              </div>
            )}
            {d.scheduled ? <StatusPanel status="partial">{`Scheduled: ${d.scheduled}`}</StatusPanel> : null}
            <div className="flex flex-wrap items-center gap-2">
              <InlineField label="In" unit="min" value={text} onChange={(e) => setText(e.target.value)} />
              <ActionButton action={{ kind: 'schedule_shutdown', minutes, reboot: true }} icon={<CalendarClock aria-hidden />}>
                Schedule restart
              </ActionButton>
              <ActionButton action={{ kind: 'schedule_shutdown', minutes, reboot: false }}>Schedule shutdown</ActionButton>
              <ActionButton action={{ kind: 'cancel_shutdown' }}>Cancel scheduled</ActionButton>
              <ActionButton action={{ kind: 'power_now', op: 'reboot' }} variant="destructive" icon={<RotateCcw aria-hidden />}>
                Restart now
              </ActionButton>
              <ActionButton action={{ kind: 'power_now', op: 'poweroff' }} variant="destructive" icon={<Power aria-hidden />}>
                Shut down now
              </ActionButton>
            </div>
          </div>
        )}
      </QueryView>
    </SectionCard>
  );
}

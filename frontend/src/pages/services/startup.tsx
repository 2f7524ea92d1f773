import * as React from 'react';
import { Trash2 } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { Select } from '@/components/ui/select';
import type { AutostartRow } from '@/lib/queries';
import { useModuleQuery } from '@/lib/query';
import { listOf, memberOf, textOf } from '@/lib/text';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { delayOf, delayOptions } from './services';

const REFRESH = ['services.startup'];

function DelayPicker({ row }: { row: AutostartRow }) {
  const current = delayOf(row.delay);
  const [chosen, setChosen] = React.useState(current);
  // A refreshed list with a new delay for this row starts the picker there.
  const [seen, setSeen] = React.useState(current);
  if (seen !== current) {
    setSeen(current);
    setChosen(current);
  }
  const name = textOf(row.name) || row.id;
  return (
    <div className="flex items-center gap-2">
      <Select aria-label={`Start delay for ${name}`} value={chosen} onChange={(e) => setChosen(e.target.value)}>
        {delayOptions(current).map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </Select>
      {chosen !== current && (
        <ActionButton
          action={{ kind: 'autostart_delay', file: row.file, seconds: Number(chosen) }}
          invalidate={REFRESH}
          title="Apply delay"
        >
          Apply
        </ActionButton>
      )}
    </div>
  );
}

const COLUMNS: Column<AutostartRow>[] = [
  { key: 'name', label: 'Application' },
  { key: 'comment', label: 'Description' },
  { key: 'scope', label: 'Scope' },
  { key: 'applies_to_session', label: 'Runs in this desktop', render: (r) => (r.applies_to_session ? 'Yes' : 'No') },
  { key: 'delay', label: 'Start delay', render: (r) => <DelayPicker row={r} /> },
  {
    key: 'enabled',
    label: 'Enabled',
    render: (r) => (
      <ActionButton
        action={{ kind: 'autostart_toggle', file: r.file, enabled: !r.enabled }}
        invalidate={REFRESH}
        variant={r.enabled ? 'default' : 'outline'}
      >
        {r.enabled ? 'On' : 'Off'}
      </ActionButton>
    ),
  },
];

const USER_SERVICE_COLUMNS: Column<Record<string, unknown>>[] = [
  { key: 'unit_file', label: 'Unit' },
  { key: 'state', label: 'State' },
];

export function StartupTab() {
  const startup = useModuleQuery('services.startup');
  const launchers = useModuleQuery('software.launchers');
  const [chosen, setChosen] = React.useState('');
  // A failing launcher list leaves only the first option.
  const offered = launchers.isError ? [] : listOf(launchers.data).filter((l) => memberOf(l, 'hidden') === false);
  return (
    <QueryView q={startup} empty={() => false}>
      {(d) => (
        <div className="flex flex-col gap-4">
          <div className="flex flex-wrap items-center gap-2">
            <Select aria-label="Application to add" value={chosen} onChange={(e) => setChosen(e.target.value)}>
              <option value="">Add an application to start at login…</option>
              {offered.map((l, i) => (
                <option key={`${textOf(memberOf(l, 'id'))}-${i}`} value={textOf(memberOf(l, 'id'))}>
                  {textOf(memberOf(l, 'name')) || textOf(memberOf(l, 'id'))}
                </option>
              ))}
            </Select>
            <ActionButton action={{ kind: 'autostart_add', desktop_id: chosen }} invalidate={REFRESH} disabled={chosen === ''}>
              Add
            </ActionButton>
          </div>
          <DataTable
            columns={COLUMNS}
            rows={d.autostart as AutostartRow[]}
            rowKey={(r) => r.file}
            actions={(r) =>
              r.scope === 'user' ? (
                <ActionButton action={{ kind: 'autostart_remove', file: r.file }} invalidate={REFRESH} icon={<Trash2 aria-hidden />}>
                  Remove
                </ActionButton>
              ) : null
            }
          />
          <SectionCard title="Enabled user services (systemd --user)">
            <DataTable
              columns={USER_SERVICE_COLUMNS}
              rows={d.user_services_enabled as Record<string, unknown>[]}
              rowKey={(r) => textOf(r.unit_file)}
              search={false}
              actions={(r) => (
                <ActionButton action={{ kind: 'service', unit: textOf(r.unit_file), user: true, op: 'disable' }}>Disable</ActionButton>
              )}
            />
          </SectionCard>
        </div>
      )}
    </QueryView>
  );
}

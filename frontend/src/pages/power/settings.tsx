import * as React from 'react';
import { Moon } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { FieldLabel } from '@/components/ui/input';
import { Select } from '@/components/ui/select';
import { KeyValueGrid } from '@/components/ui/values';
import { useModuleQuery } from '@/lib/query';
import type { PowerSettings } from '@/lib/queries';
import { DesktopSettingRow } from '@/shared/desktop-setting-row';
import { SectionCard } from '@/shared/page-header';
import { BUTTON_CHOICES, DELAY_CHOICES, LID_ACTIONS, SLEEP_CHOICES, gigabytes } from './power';

const INVALIDATE = ['power.settings'];

function LidForm() {
  const [battery, setBattery] = React.useState('suspend');
  const [ac, setAc] = React.useState('suspend');
  const id = React.useId();
  const pick = (label: string, value: string, set: (v: string) => void) => (
    <div>
      <FieldLabel htmlFor={`${id}-${label}`}>{label}</FieldLabel>
      <Select id={`${id}-${label}`} value={value} onChange={(e) => set(e.target.value)}>
        {LID_ACTIONS.map((a) => (
          <option key={a} value={a}>
            {a}
          </option>
        ))}
      </Select>
    </div>
  );
  return (
    <div className="mt-4 flex flex-wrap items-end gap-3">
      {pick('Battery', battery, setBattery)}
      {pick('AC', ac, setAc)}
      <ActionButton action={{ kind: 'set_lid_action', on_battery: battery, on_ac: ac }} invalidate={INVALIDATE}>
        Apply (admin)
      </ActionButton>
    </div>
  );
}

function SettingsBody({ s }: { s: PowerSettings }) {
  const rows = s.gnome;
  const hib = s.hibernate;
  return (
    <div className="flex flex-col gap-6">
      <SectionCard title="Screen">
        <DesktopSettingRow entries={rows} id="idle-delay" label="Screen blank after (seconds)" choices={DELAY_CHOICES} invalidate={INVALIDATE} />
        <DesktopSettingRow entries={rows} id="screen-blank-dim" label="Dim screen when inactive" invalidate={INVALIDATE} />
        <DesktopSettingRow entries={rows} id="lock-enabled" label="Lock screen when blanked" invalidate={INVALIDATE} />
        <DesktopSettingRow entries={rows} id="lock-delay" label="Lock delay (seconds)" invalidate={INVALIDATE} />
      </SectionCard>
      <SectionCard title="Sleep & suspend">
        <DesktopSettingRow
          entries={rows}
          id="sleep-ac-timeout"
          label="Automatic suspend on AC after (seconds)"
          choices={DELAY_CHOICES}
          invalidate={INVALIDATE}
        />
        <DesktopSettingRow
          entries={rows}
          id="sleep-battery-timeout"
          label="Automatic suspend on battery after (seconds)"
          choices={DELAY_CHOICES}
          invalidate={INVALIDATE}
        />
        <DesktopSettingRow entries={rows} id="sleep-ac-type" label="On AC, when inactive" choices={SLEEP_CHOICES} invalidate={INVALIDATE} />
        <DesktopSettingRow
          entries={rows}
          id="sleep-battery-type"
          label="On battery, when inactive"
          choices={SLEEP_CHOICES}
          invalidate={INVALIDATE}
        />
        <DesktopSettingRow entries={rows} id="power-button" label="Power button action" choices={BUTTON_CHOICES} invalidate={INVALIDATE} />
        <KeyValueGrid
          className="mt-4"
          fields={[
            ['Can suspend', s.can_suspend],
            ['Can hibernate', s.can_hibernate],
            ['Can hybrid sleep', s.can_hybrid_sleep],
            ['Suspend mode', s.mem_sleep],
          ]}
        />
        <div className="mt-4 flex flex-wrap gap-2">
          <ActionButton action={{ kind: 'power_now', op: 'suspend' }} icon={<Moon aria-hidden />}>
            Suspend now
          </ActionButton>
          {s.can_hibernate === 'yes' && <ActionButton action={{ kind: 'power_now', op: 'hibernate' }}>Hibernate now</ActionButton>}
        </div>
      </SectionCard>
      <SectionCard title="Hibernate availability">
        <KeyValueGrid
          fields={[
            ['Swap size', gigabytes(hib.swap_bytes)],
            ['RAM', gigabytes(hib.ram_bytes)],
            ['Swap ≥ RAM', s.hibernate?.swap_large_enough],
            ['resume= configured', s.hibernate?.resume_configured],
          ]}
        />
        <p className="mt-2 text-xs text-muted-foreground">{String(hib.note ?? '')}</p>
      </SectionCard>
      <SectionCard title="Lid-close behaviour">
        <KeyValueGrid
          fields={[
            ['On battery', s.lid_switch],
            ['On external power', s.lid_switch_ac],
            ['Docked', s.lid_switch_docked],
          ]}
        />
        <LidForm />
      </SectionCard>
    </div>
  );
}

export function SettingsTab() {
  const q = useModuleQuery('power.settings');
  return (
    <QueryView q={q} empty={() => false}>
      {(s) => <SettingsBody s={s} />}
    </QueryView>
  );
}

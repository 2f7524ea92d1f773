import * as React from 'react';
import { ActionButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { Details, DetailsSummary } from '@/components/ui/details';
import { Input } from '@/components/ui/input';
import { Select } from '@/components/ui/select';
import { CodeBlock, KeyValueGrid, safeJson } from '@/components/ui/values';
import type { HostSettings } from '@/lib/queries';
import { useModuleQuery } from '@/lib/query';
import { SectionCard } from '@/shared/page-header';
import { gsettingsText, hostnameRows, ntpButton, sourceNote, weekdayText } from './settings';

export function GeneralTab() {
  const system = useModuleQuery('settings.system');
  const zones = useModuleQuery('settings.timezones');
  const locales = useModuleQuery('settings.locales');
  const [hostname, setHostname] = React.useState('');
  const [zone, setZone] = React.useState('');
  const [locale, setLocale] = React.useState('');
  const invalidate = ['settings.system'];

  return (
    <QueryView<HostSettings> q={system} empty={() => false}>
      {(s) => {
        const time = (s.time ?? {}) as Record<string, string | undefined>;
        const ntp = ntpButton(time.NTP);
        const timesync = s.timesync_status ? s.timesync_status : safeJson(s.timesync ?? null, 1);
        return (
          <div className="grid grid-cols-1 gap-4 xl:grid-cols-2">
            <SectionCard title="Hostname">
              <KeyValueGrid cols={1} fields={hostnameRows(s.hostname)} />
              <p className="mt-2 text-xs text-muted-foreground">{sourceNote('hostnamectl', s.hostname_source)}</p>
              <div className="mt-3 flex flex-wrap items-center gap-2">
                <Input aria-label="New hostname" placeholder="new-hostname" className="w-48" value={hostname} onChange={(e) => setHostname(e.target.value)} />
                <ActionButton action={{ kind: 'set_hostname', hostname }} disabled={hostname === ''} invalidate={invalidate}>
                  Change
                </ActionButton>
              </div>
            </SectionCard>
            <SectionCard title="Date, time & timezone">
              <KeyValueGrid
                cols={1}
                fields={[
                  ['Timezone', time.Timezone],
                  ['Local time', time.TimeUSec],
                  ['RTC in local time', time.LocalRTC],
                  ['NTP enabled', time.NTP],
                  ['Clock synchronised', time.NTPSynchronized],
                ]}
              />
              <p className="mt-2 text-xs text-muted-foreground">{sourceNote('timedatectl', s.time_source)}</p>
              <div className="mt-3 flex flex-wrap items-center gap-2">
                <Select aria-label="Timezone" value={zone} onChange={(e) => setZone(e.target.value)}>
                  <option value="">Choose timezone…</option>
                  {(Array.isArray(zones.data) ? zones.data : []).map((z) => (
                    <option key={z} value={z}>
                      {z}
                    </option>
                  ))}
                </Select>
                <ActionButton action={{ kind: 'set_timezone', timezone: zone }} disabled={zone === ''} invalidate={invalidate}>
                  Set timezone
                </ActionButton>
                <ActionButton action={{ kind: 'set_ntp', enabled: ntp.enabled }} invalidate={invalidate}>
                  {ntp.label}
                </ActionButton>
              </div>
              <Details className="mt-3">
                <DetailsSummary>NTP synchronisation details</DetailsSummary>
                <CodeBlock className="max-h-[10rem]" value={timesync} />
              </Details>
            </SectionCard>
            <SectionCard title="Language, locale & regional formats">
              {s.locale ? (
                <CodeBlock className="mb-3 max-h-[8rem]" value={s.locale} />
              ) : (
                <p className="mb-3 text-xs text-muted-foreground">localectl reported nothing on this system.</p>
              )}
              <KeyValueGrid
                cols={1}
                fields={[
                  ['Session LANG', s.lang_env],
                  ['GNOME region', gsettingsText(s.region)],
                  ['First weekday', weekdayText(s.first_weekday)],
                  ['Formats', Array.isArray(s.formats) ? s.formats.join(' · ') : null],
                ]}
              />
              <div className="mt-3 flex flex-wrap items-center gap-2">
                <Select aria-label="System locale" value={locale} onChange={(e) => setLocale(e.target.value)}>
                  <option value="">System locale…</option>
                  {(Array.isArray(locales.data?.generated) ? locales.data.generated : []).map((l) => (
                    <option key={l} value={l}>
                      {l}
                    </option>
                  ))}
                </Select>
                <ActionButton action={{ kind: 'set_locale', locale }} disabled={locale === ''}>
                  Set system locale
                </ActionButton>
              </div>
            </SectionCard>
            <SectionCard title="Keyboard layout">
              <KeyValueGrid
                cols={1}
                fields={[
                  ['GNOME input sources', gsettingsText(s.keyboard_gnome)],
                  // localectl answers 0 when it cannot run; a system has layouts.
                  ['Available X11 layouts', locales.data?.keymaps_count || null],
                ]}
              />
              <p className="mt-3 text-xs text-muted-foreground">Input sources are per-user GNOME settings; change them in Settings → Keyboard.</p>
            </SectionCard>
          </div>
        );
      }}
    </QueryView>
  );
}

import * as React from 'react';
import { Gauge, Palette, Shield } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Input } from '@/components/ui/input';
import { Select } from '@/components/ui/select';
import { Switch } from '@/components/ui/switch';
import { languages } from '@/lib/i18n';
import { useUiStore } from '@/lib/store';
import { SectionCard } from '@/shared/page-header';
import {
  FONT_SCALES,
  LAYOUTS,
  LOG_DAYS,
  METRICS_DAYS,
  MONITOR_SECS,
  REFRESH_SECS,
  onUnlessFalse,
  prefOr,
  scaleLabel,
  thresholdNumber,
  visibleWidgets,
  withLayout,
} from './app';
import { savePrefs } from './prefs-saver';

export function SettingRow({ label, hint, children, htmlFor }: { label: string; hint?: React.ReactNode; children: React.ReactNode; htmlFor?: string }) {
  return (
    <div className="flex items-center justify-between gap-4 border-b border-border/60 py-2.5 last:border-b-0">
      <div className="min-w-0">
        {htmlFor ? (
          <label htmlFor={htmlFor} className="text-[13px] font-medium">
            {label}
          </label>
        ) : (
          <div className="text-[13px] font-medium">{label}</div>
        )}
        {hint && <div className="mt-0.5 text-xs text-muted-foreground">{hint}</div>}
      </div>
      <div className="shrink-0">{children}</div>
    </div>
  );
}

function NumberSelect({ label, value, values, unit, onSave, format }: { label: string; value: number; values: readonly number[]; unit?: string; onSave: (v: number) => void; format?: (v: number) => string }) {
  return (
    <Select aria-label={label} value={String(value)} onChange={(e) => onSave(Number(e.target.value))}>
      {values.map((v) => (
        <option key={v} value={String(v)}>
          {format ? format(v) : `${v}${unit ?? ''}`}
        </option>
      ))}
    </Select>
  );
}

function PrefSwitch({ label, checked, field }: { label: string; checked: boolean; field: string }) {
  return <Switch aria-label={label} checked={checked} onCheckedChange={(on) => void savePrefs({ [field]: on })} />;
}

export const LOCAL_ONLY_HINT =
  'Disables features that contact the internet: network tests, speed test, online changelogs, firmware metadata refresh, release check and developer-tool update checks';

export function GeneralTab() {
  const prefs = useUiStore((s) => s.prefs);
  const navigate = useUiStore((s) => s.navigate);
  const stored = prefs?.thresholds as { disk_free_pct?: unknown } | undefined;
  const [threshold, setThreshold] = React.useState(() =>
    typeof stored?.disk_free_pct === 'number' ? String(stored.disk_free_pct) : '10',
  );
  const save = (field: string) => (v: unknown) => void savePrefs({ [field]: v });

  return (
    <div className="grid grid-cols-1 gap-4 xl:grid-cols-2">
      <SectionCard
        title={
          <>
            <Palette aria-hidden className="size-4" />
            Appearance & accessibility
          </>
        }
      >
        <SettingRow label="Theme">
          <Select aria-label="Theme" value={prefOr(prefs, 'theme', 'system')} onChange={(e) => save('theme')(e.target.value)}>
            <option value="system">Follow system</option>
            <option value="light">Light</option>
            <option value="dark">Dark</option>
          </Select>
        </SettingRow>
        <SettingRow label="Language" hint="Language-ready: add a locale dictionary to ship translations">
          <Select aria-label="Language" value={prefOr(prefs, 'language', 'en')} onChange={(e) => save('language')(e.target.value)}>
            {languages.map((l) => (
              <option key={l} value={l}>
                {l}
              </option>
            ))}
          </Select>
        </SettingRow>
        <SettingRow label="Text size">
          <NumberSelect label="Text size" value={prefOr(prefs, 'font_scale', 1)} values={FONT_SCALES} format={scaleLabel} onSave={save('font_scale')} />
        </SettingRow>
        <SettingRow label="Reduce motion">
          <PrefSwitch label="Reduce motion" field="reduce_motion" checked={prefs?.reduce_motion === true} />
        </SettingRow>
        <SettingRow label="High contrast">
          <PrefSwitch label="High contrast" field="high_contrast" checked={prefs?.high_contrast === true} />
        </SettingRow>
        <p className="mt-3 text-xs text-muted-foreground">
          Keyboard: Tab / Shift+Tab move focus, Enter activates, Esc closes dialogs. All controls have screen-reader labels.
        </p>
      </SectionCard>

      <SectionCard
        title={
          <>
            <Gauge aria-hidden className="size-4" />
            Monitoring & data
          </>
        }
      >
        <SettingRow label="Live monitoring interval">
          <NumberSelect label="Monitoring interval" value={prefOr(prefs, 'monitor_interval_secs', 2)} values={MONITOR_SECS} unit=" s" onSave={save('monitor_interval_secs')} />
        </SettingRow>
        <SettingRow label="Page auto-refresh">
          <NumberSelect label="Auto refresh" value={prefOr(prefs, 'refresh_secs', 15)} values={REFRESH_SECS} unit=" s" onSave={save('refresh_secs')} />
        </SettingRow>
        <SettingRow label="Metrics history retention">
          <NumberSelect label="Metrics retention" value={prefOr(prefs, 'metrics_retention_days', 30)} values={METRICS_DAYS} unit=" days" onSave={save('metrics_retention_days')} />
        </SettingRow>
        <SettingRow label="Journal log retention (used by cleanup)">
          <NumberSelect label="Log retention" value={prefOr(prefs, 'log_retention_days', 30)} values={LOG_DAYS} unit=" days" onSave={save('log_retention_days')} />
        </SettingRow>
        <SettingRow label="Low-storage threshold">
          <div className="flex items-center gap-2">
            <Input
              aria-label="Low storage threshold"
              type="number"
              className="w-20"
              value={threshold}
              onChange={(e) => setThreshold(e.target.value)}
              onBlur={() => void savePrefs({ thresholds: { disk_free_pct: thresholdNumber(threshold) } })}
            />
            <span className="text-xs text-muted-foreground">%</span>
          </div>
        </SettingRow>
        <SettingRow label="Record history" hint="Metrics, storage and battery history (local files)">
          <PrefSwitch label="Record history" field="record_history" checked={onUnlessFalse(prefs, 'record_history')} />
        </SettingRow>
        <SettingRow label="Run background agent at login" hint="Records history, alerts and automations while the window is closed">
          <PrefSwitch label="Background agent" field="start_agent_at_login" checked={prefs?.start_agent_at_login === true} />
        </SettingRow>
      </SectionCard>

      <SectionCard
        title={
          <>
            <Shield aria-hidden className="size-4" />
            Privacy & safety
          </>
        }
      >
        <SettingRow label="Local-only mode" hint={LOCAL_ONLY_HINT}>
          <PrefSwitch label="Local-only mode" field="local_only" checked={prefs?.local_only === true} />
        </SettingRow>
        <SettingRow label="Show exact commands in previews">
          <PrefSwitch label="Show commands" field="show_commands" checked={onUnlessFalse(prefs, 'show_commands')} />
        </SettingRow>
        <p className="mt-3 text-xs text-muted-foreground">
          All data stays on this computer in ~/.config/zerlap-orvan and ~/.local/share/zerlap-orvan. No telemetry is collected. No database is used.
        </p>
      </SectionCard>

      <SectionCard title="Dashboard preferences">
        <SettingRow label="Layout">
          <Select
            aria-label="Dashboard layout"
            value={String((prefs?.dashboard as { layout?: unknown } | undefined)?.layout ?? 'comfortable')}
            onChange={(e) => void savePrefs({ dashboard: withLayout(prefs, e.target.value) })}
          >
            {LAYOUTS.map(([v, l]) => (
              <option key={v} value={v}>
                {l}
              </option>
            ))}
          </Select>
        </SettingRow>
        <SettingRow label="Widgets">
          <div className="flex items-center gap-2 text-[13px]">
            <span>{`${visibleWidgets(prefs)} visible `}</span>
            <Button variant="outline" size="sm" onClick={() => navigate('dashboard')}>
              Customize on dashboard
            </Button>
          </div>
        </SettingRow>
      </SectionCard>
    </div>
  );
}

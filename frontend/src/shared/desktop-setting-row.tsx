import * as React from 'react';
import { ActionButton } from '@/components/action-button';
import { Badge } from '@/components/ui/badge';
import { Input } from '@/components/ui/input';
import { Select } from '@/components/ui/select';
import { findSetting, settingControl, shownWords, type SettingChoice } from './desktop-setting';

export interface DesktopSettingRowProps {
  /** The reply's list of settings ({id, value, type}). */
  entries: unknown;
  id: string;
  label: string;
  choices?: readonly SettingChoice[];
  invalidate?: string[];
}

/** One desktop setting with its value and the way to change it; nothing when the desktop lacks it. */
export function DesktopSettingRow({ entries, id, label, choices, invalidate }: DesktopSettingRowProps) {
  const [picked, setPicked] = React.useState('');
  const entry = findSetting(entries, id);
  if (entry === undefined) return null;
  const control = settingControl(entry, choices !== undefined && choices.length > 0);
  const unsupported = control.shown === '';
  const apply = (value: string, disabled: boolean) => (
    <ActionButton action={{ kind: 'set_gsetting', key: id, value }} invalidate={invalidate} disabled={disabled}>
      Apply
    </ActionButton>
  );
  return (
    <div className="flex flex-wrap items-center gap-3 border-b border-border/60 py-2 text-[13px] last:border-b-0" data-setting={id}>
      <span className="min-w-[14rem] flex-1">{label}</span>
      <Badge variant="outline" className="normal-case">
        {unsupported ? 'Not available on this desktop' : shownWords(control, choices)}
      </Badge>
      {/* A setting the desktop does not have offers nothing to change. */}
      {!unsupported && control.kind === 'toggle' && (
        <ActionButton action={{ kind: 'set_gsetting', key: id, value: control.send }} invalidate={invalidate} disabled={control.disabled}>
          {control.label}
        </ActionButton>
      )}
      {!unsupported && control.kind === 'choice' && (
        <>
          <Select aria-label={label} value={picked} onChange={(e) => setPicked(e.target.value)}>
            <option value="">Choose…</option>
            {choices?.map((c) => (
              <option key={c.value} value={c.value}>
                {c.label}
              </option>
            ))}
          </Select>
          {apply(picked, picked === '')}
        </>
      )}
      {!unsupported && control.kind === 'text' && (
        <>
          <Input
            aria-label={label}
            className="w-28"
            placeholder={control.shown}
            value={picked}
            onChange={(e) => setPicked(e.target.value)}
          />
          {apply(picked, picked === '')}
        </>
      )}
    </div>
  );
}

// How one desktop setting (as the settings store prints it) is offered for change.
import { memberOf, textOf } from '@/lib/text';

export interface SettingChoice {
  value: string;
  label: string;
}

export type SettingControl =
  | { kind: 'toggle'; shown: string; label: 'Turn on' | 'Turn off'; send: 'true' | 'false'; disabled: boolean }
  | { kind: 'choice'; shown: string }
  | { kind: 'text'; shown: string };

/** The entry of a setting in the reply's list, or nothing when the desktop does not have it. */
export function findSetting(entries: unknown, id: string): unknown {
  return Array.isArray(entries) ? entries.find((e) => memberOf(e, 'id') === id) : undefined;
}

/** The value without the type word the store puts before some numbers ("uint32 300" reads "300"). */
export function shownValue(value: unknown): string {
  return textOf(value).replace(/^uint32 /, '');
}

/** The value as a reader says it: "On"/"Off" for a switch, a choice's own label, a text without its quotes. */
export function shownWords(control: SettingControl, choices?: readonly SettingChoice[]): string {
  const { shown } = control;
  if (control.kind === 'toggle') return shown === 'true' ? 'On' : shown === 'false' ? 'Off' : shown;
  const choice = choices?.find((c) => c.value === shown);
  if (choice) return choice.label;
  const quoted = /^'(.*)'$/.exec(shown);
  return quoted ? quoted[1] : shown;
}

export function settingControl(entry: unknown, hasChoices: boolean): SettingControl {
  const shown = shownValue(memberOf(entry, 'value'));
  if (memberOf(entry, 'type') === 'bool') {
    const on = shown === 'true';
    return { kind: 'toggle', shown, label: on ? 'Turn off' : 'Turn on', send: on ? 'false' : 'true', disabled: shown === '' };
  }
  return hasChoices ? { kind: 'choice', shown } : { kind: 'text', shown };
}

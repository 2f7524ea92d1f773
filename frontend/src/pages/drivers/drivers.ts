// What the Drivers & Firmware page makes of its replies, apart from drawing.
import { listOf, memberOf, textOf } from '@/lib/text';

export const DEVICE_KINDS = ['Graphics', 'Wi-Fi', 'Ethernet', 'Audio', 'USB controller', 'Storage', 'Other'] as const;

/** The PCI rows of one kind; every row when no kind is chosen. */
export function rowsOfKind<R>(rows: readonly R[], kind: string): R[] {
  return kind === '' ? [...rows] : rows.filter((r) => memberOf(r, 'kind') === kind);
}

/**
 * The driver cell of a PCI row: its driver; else "none" as a warning where the
 * device lacks one it needs ("missing", the one reading every page shares),
 * and "not needed" where it works without one (a bridge).
 */
export function driverCell(row: unknown): { text: string; warn: boolean } {
  const driver = textOf(memberOf(row, 'driver'));
  if (driver !== '') return { text: driver, warn: false };
  return memberOf(row, 'missing') === true ? { text: 'none', warn: true } : { text: 'not needed', warn: false };
}

export interface UnloadState {
  disabled: boolean;
  title: string;
}

/** Whether a module's "Unload" is offered, and why not. */
export function unloadState(module: unknown): UnloadState {
  if (memberOf(module, 'protected') === true) return { disabled: true, title: 'Critical driver — unloading blocked' };
  const users = Number(memberOf(module, 'used_by_count'));
  if (Number.isFinite(users) && users > 0) return { disabled: true, title: 'In use' };
  return { disabled: false, title: '' };
}

const SHOWN_FLAGS = new Set(['needs-reboot', 'require-ac', 'usable-during-update', 'internal']);

/** The fwupd flags that matter before flashing, in the order fwupd gave them. */
export function firmwareFlags(flags: unknown): string {
  return listOf(flags)
    .map(textOf)
    .filter((f) => SHOWN_FLAGS.has(f))
    .join(', ');
}

/** "{name}: {driver}" per Bluetooth adapter, or "none". */
export function bluetoothDrivers(list: readonly { name: string; driver: string }[]): string {
  const parts = list.map((b) => `${b.name}: ${b.driver}`);
  return parts.length > 0 ? parts.join(', ') : 'none';
}

/** A member of an update's newest release. */
export function newestRelease(update: unknown, key: 'version' | 'summary'): unknown {
  return memberOf(listOf(memberOf(update, 'releases'))[0], key);
}

/** The saved file's path from the reply of "drivers.backup_save". */
export function savedTo(reply: unknown): string {
  const data = memberOf(reply, 'data');
  return textOf(memberOf(data === undefined ? reply : data, 'saved_to'));
}

// What the Power & Battery page makes of its replies, apart from drawing.
import { DASH, formatDateTime } from '@/lib/format';
import { finiteOrNull, memberOf, textOf } from '@/lib/text';

/**
 * Hours as "{h} h {m} min". The minutes are rounded first and then split, so
 * 2.999 h reads "3 h 0 min", never "2 h 60 min".
 */
export function batteryTime(hours: unknown): string {
  const h = finiteOrNull(hours);
  if (h === null || h < 0) return 'Not available';
  const minutes = Math.round(h * 60);
  return `${Math.floor(minutes / 60)} h ${minutes % 60} min`;
}

export interface BatteryTiles {
  charge: string;
  rateLabel: 'Charge rate' | 'Discharge rate';
  rate: string;
  timeLabel: 'Time to full' | 'Time remaining';
  time: string;
  health: string;
  healthLow: boolean;
}

export function batteryTiles(b: unknown): BatteryTiles {
  const charging = memberOf(b, 'status') === 'Charging';
  const percent = finiteOrNull(memberOf(b, 'percent'));
  const power = finiteOrNull(memberOf(b, 'power_w'));
  const health = finiteOrNull(memberOf(b, 'health_pct'));
  return {
    charge: `${percent === null ? DASH : percent}%`,
    rateLabel: charging ? 'Charge rate' : 'Discharge rate',
    rate: power === null ? 'Not reported' : `${power} W`,
    timeLabel: charging ? 'Time to full' : 'Time remaining',
    time: batteryTime(memberOf(b, 'time_remaining_h')),
    health: health === null ? 'Not reported' : `${health}%`,
    healthLow: health !== null && health < 80,
  };
}

/** The charge thresholds, or nothing when the firmware has neither. */
export function chargeThresholds(b: unknown): string | null {
  const start = finiteOrNull(memberOf(b, 'charge_start_threshold'));
  const stop = finiteOrNull(memberOf(b, 'charge_stop_threshold'));
  if (start === null && stop === null) return null;
  return `${start ?? DASH}% – ${stop ?? DASH}%`;
}

export function batteryTemperature(c: unknown): string {
  const n = finiteOrNull(c);
  return n === null ? 'Not reported by this battery' : `${n.toFixed(1)} °C`;
}

/** A value with its unit, or nothing (the grid then says it is not available). */
export function withUnit(value: unknown, unit: string): string | null {
  const n = finiteOrNull(value);
  return n === null ? null : `${n}${unit}`;
}

/** Bytes as gigabytes (2^30) with one decimal. */
export function gigabytes(bytes: unknown): string {
  const n = finiteOrNull(bytes);
  return n === null ? DASH : `${(n / 1073741824).toFixed(1)} GB`;
}

export function degradationRows(d: unknown): [string, string][] | null {
  if (d === null || typeof d !== 'object') return null;
  const v = (k: string) => {
    const t = textOf(memberOf(d, k));
    return t === '' ? DASH : t;
  };
  return [
    ['Full capacity then → now', `${v('full_wh_from')} → ${v('full_wh_to')} Wh`],
    ['Health then → now', `${v('health_from')} → ${v('health_to')}%`],
    ['Since', formatDateTime(memberOf(d, 'from'))],
  ];
}

export const DELAY_CHOICES = [
  { value: '0', label: 'Never' },
  { value: '60', label: '1 min' },
  { value: '300', label: '5 min' },
  { value: '600', label: '10 min' },
  { value: '900', label: '15 min' },
  { value: '1800', label: '30 min' },
  { value: '3600', label: '1 h' },
];

export const SLEEP_CHOICES = [
  { value: "'suspend'", label: 'Suspend' },
  { value: "'hibernate'", label: 'Hibernate' },
  { value: "'nothing'", label: 'Do nothing' },
];

export const BUTTON_CHOICES = [
  { value: "'suspend'", label: 'Suspend' },
  { value: "'hibernate'", label: 'Hibernate' },
  { value: "'interactive'", label: 'Ask' },
  { value: "'nothing'", label: 'Nothing' },
];

export const LID_ACTIONS = ['suspend', 'hibernate', 'poweroff', 'lock', 'ignore'];

/** The minutes field as typed: an empty field sends 0 and the planner judges the range. */
export function minutesOf(text: string): number {
  const n = Number(text);
  return text.trim() === '' || !Number.isFinite(n) ? 0 : n;
}

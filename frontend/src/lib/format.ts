// Short texts for raw numbers and times. "—" stands for a missing value.
export const DASH = '—';

const UNITS = ['KB', 'MB', 'GB', 'TB', 'PB'];

function toNumber(value: unknown): number | null {
  if (value === null || value === undefined || value === '') return null;
  if (typeof value === 'boolean' || typeof value === 'object') return null;
  const n = Number(value);
  return Number.isNaN(n) ? null : n;
}

export function formatBytes(value: unknown, decimals = 1): string {
  const n = toNumber(value);
  if (n === null) return DASH;
  if (Math.abs(n) < 1024) return `${n} B`;
  // The unit is chosen before rounding, so 1048575 stays "1024.0 KB".
  let q = n / 1024;
  let unit = 0;
  while (Math.abs(q) >= 1024 && unit < UNITS.length - 1) {
    q /= 1024;
    unit += 1;
  }
  return `${q.toFixed(decimals)} ${UNITS[unit]}`;
}

/** A size as /proc writes it ("180832 kB", kibibytes) as a size; anything else is "—". */
export function formatKibText(value: unknown): string {
  const m = typeof value === 'string' ? /^\s*(\d+)\s*kB\s*$/.exec(value) : null;
  return m ? formatBytes(Number(m[1]) * 1024) : DASH;
}

/** A desktop switch printed as "true"/"false": on or off; another text as it is; nothing is unknown. */
export function onOffText(value: unknown): string {
  if (value === 'true' || value === true) return 'on';
  if (value === 'false' || value === false) return 'off';
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : 'unknown';
}

export function formatRate(value: unknown): string {
  if (value === null || value === undefined) return DASH;
  // Rates are measured, not counted: below a kilobyte a fraction of a byte is noise.
  const n = toNumber(value);
  const text = formatBytes(n !== null && Math.abs(n) < 1024 ? Math.round(n) : value);
  return text === DASH ? DASH : `${text}/s`;
}

export function formatPercent(value: unknown, decimals = 0): string {
  const n = toNumber(value);
  if (n === null) return DASH;
  return `${n.toFixed(decimals)}%`;
}

export function formatDuration(seconds: unknown): string {
  const n = toNumber(seconds);
  if (n === null || !Number.isFinite(n)) return DASH;
  const s = Math.trunc(n);
  const d = Math.trunc(s / 86400);
  const h = Math.trunc((s % 86400) / 3600);
  const m = Math.trunc((s % 3600) / 60);
  if (d > 0) return `${d}d ${h}h ${m}m`;
  if (h > 0) return `${h}h ${m}m`;
  if (m > 0) return `${m}m ${s % 60}s`;
  return `${s}s`;
}

/** Numbers below 10^12 are seconds since the epoch, larger ones milliseconds. */
export function parseTime(value: unknown): Date | null {
  if (value === null || value === undefined || value === '') return null;
  let d: Date;
  if (typeof value === 'number') d = new Date(value < 1e12 ? value * 1000 : value);
  else if (value instanceof Date) d = new Date(value.getTime());
  else d = new Date(String(value));
  return Number.isNaN(d.getTime()) ? null : d;
}

// Numbers and times are written by hand where the user's locale is US
// English, the program's own language: the locale formatters load the web
// process's locale tables, several MiB of memory for a few figures. Other
// locales get their own formats from the platform.
// A session without a locale (LANG=C) names none the formatters take.
const named = (typeof navigator !== 'undefined' && navigator.language) || '';
const locale = /^[a-z]{2,3}(-[a-z0-9]{1,8})*$/i.test(named) ? named : 'en-US';
const ownFormats = /^en(-US)?$/i.test(locale);

/** A number with its thousands grouped ("1,234.5"), at most `decimals` decimals, no trailing zeros. */
export function formatNumber(n: number, decimals = 3): string {
  if (!ownFormats) return n.toLocaleString(locale, { maximumFractionDigits: decimals });
  if (Number.isNaN(n)) return 'NaN';
  if (!Number.isFinite(n)) return n > 0 ? '∞' : '-∞';
  const a = Math.abs(n);
  // toFixed writes 10^21 and more with an exponent.
  let text = a < 1e21 ? a.toFixed(decimals) : BigInt(Math.round(a)).toString();
  if (text.includes('.')) text = text.replace(/\.?0+$/, '');
  const dot = text.indexOf('.');
  const whole = dot < 0 ? text : text.slice(0, dot);
  const grouped = whole.replace(/\B(?=(\d{3})+$)/g, ',') + (dot < 0 ? '' : text.slice(dot));
  return n < 0 || Object.is(n, -0) ? `-${grouped}` : grouped;
}

/** Two digits of a clock or calendar field. */
export const pad2 = (n: number) => (n < 10 ? `0${n}` : String(n));

export function formatDateTime(value: unknown): string {
  const d = parseTime(value);
  if (d && !ownFormats) return d.toLocaleString(locale);
  if (d) {
    const h = d.getHours();
    return `${d.getMonth() + 1}/${d.getDate()}/${d.getFullYear()}, ${h % 12 || 12}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())} ${h < 12 ? 'AM' : 'PM'}`;
  }
  if (value === null || value === undefined || value === '') return DASH;
  return String(value);
}

export function formatAgo(value: unknown, now: number = Date.now()): string {
  const d = parseTime(value);
  if (!d) return DASH;
  const n = Math.round((now - d.getTime()) / 1000);
  if (n < -60) return `in ${formatDuration(-n)}`;
  if (n < 5) return 'just now';
  if (n < 60) return `${n}s ago`;
  if (n < 3600) return `${Math.floor(n / 60)}m ago`;
  if (n < 86400) return `${Math.floor(n / 3600)}h ago`;
  return `${Math.floor(n / 86400)}d ago`;
}

export function percentTone(value: unknown): string {
  // An unreadable value is no reading at all, not a healthy one.
  const n = toNumber(value);
  if (n === null) return '';
  if (n >= 90) return 'text-destructive';
  if (n >= 75) return 'text-warning';
  return 'text-success';
}

export function barTone(value: unknown, warn = 75, crit = 90): string {
  const n = toNumber(value);
  if (n !== null && n >= crit) return 'bg-destructive';
  if (n !== null && n >= warn) return 'bg-warning';
  return 'bg-primary';
}

/** "1 item", "3 items", "— items" for a missing count; the plural given where "s" does not make it. */
export function countOf(value: unknown, one: string, many = `${one}s`): string {
  const n = toNumber(value);
  if (n === null) return `${DASH} ${many}`;
  return `${formatNumber(n)} ${n === 1 ? one : many}`;
}

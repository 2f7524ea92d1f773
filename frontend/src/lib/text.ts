// Text of values that come from outside (replies, plans, task records,
// events): whatever their type, they are drawn as plain text, never as markup
// and never as a React child that could throw.

/** The text of any value: strings as they are, nothing for null or absent, JSON for objects. */
export function textOf(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean' || typeof value === 'bigint') return String(value);
  try {
    const seen = new WeakSet<object>();
    const json = JSON.stringify(value, (_k, v: unknown) => {
      if (typeof v === 'bigint') return v.toString();
      if (v !== null && typeof v === 'object') {
        if (seen.has(v)) return '[circular]';
        seen.add(v);
      }
      return v;
    });
    if (json !== undefined) return json;
  } catch {
    // fall through
  }
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

/** A non-empty text member, else nothing. */
export function textOrUndefined(value: unknown): string | undefined {
  const t = textOf(value);
  return t === '' ? undefined : t;
}

/** Only real lists; anything else is an empty one. */
export function listOf(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

/** The member of an object, or nothing for anything that is not one. */
/** A group's members: the names, "No members" for a group that has none, "No such group" when it is not there (null). */
export function membersText(members: unknown): string {
  if (!Array.isArray(members)) return 'No such group';
  const names = members.map(textOf).filter((n) => n !== '');
  return names.length === 0 ? 'No members' : names.join(', ');
}

export function memberOf(value: unknown, key: string): unknown {
  return value !== null && typeof value === 'object' && Object.prototype.hasOwnProperty.call(value, key)
    ? (value as Record<string, unknown>)[key]
    : undefined;
}

/** A finite number, else null. */
export function finiteOrNull(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

/** For the few places that must build markup (chart tooltips): text made inert. */
export function escapeHtml(value: unknown): string {
  return textOf(value).replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

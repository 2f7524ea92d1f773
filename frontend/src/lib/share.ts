// Keeps what a poll brought back unchanged: the new reply with every part
// that equals the old one replaced by the old object itself. Memoised rows
// and derived lists then see the same objects and skip their work, and a
// reply equal as a whole is the old reply. Neither reply is changed.

const MAX_DEPTH = 200;

function isPlain(v: unknown): v is Record<string, unknown> {
  if (v === null || typeof v !== 'object') return false;
  const proto = Object.getPrototypeOf(v) as unknown;
  return proto === Object.prototype || proto === null;
}

const has = Object.prototype.hasOwnProperty;

// A reply's own "__proto__" key stays a plain key, as JSON.parse made it.
function put(out: Record<string, unknown>, k: string, v: unknown) {
  if (k === '__proto__') Object.defineProperty(out, k, { value: v, enumerable: true, writable: true, configurable: true });
  else out[k] = v;
}

// Each walk starts out returning the old value; at the first difference it
// returns the new value itself, as long as every part so far is the new
// value's own (plain values are); only a reply that mixes kept old parts
// with new ones is copied.
// NaN counts as itself: a poll that brings NaN again has not changed.
const same = (a: unknown, b: unknown) => a === b || (a !== a && b !== b);

const PREV = 0;
const NEXT = 1;
const COPY = 2;

function shareArray(prev: unknown[], next: unknown[], depth: number): unknown[] {
  const n = next.length;
  const m = prev.length;
  let mode = n === m ? PREV : NEXT;
  let out: unknown[] | null = null;
  let ownSoFar = true;
  for (let i = 0; i < n; i++) {
    const nv = next[i];
    // An equal plain value is both the old and the new one: nothing to decide.
    if (i < m && prev[i] === nv) {
      if (mode === COPY) out!.push(nv);
      continue;
    }
    const v = i < m ? share(prev[i], nv, depth) : nv;
    if (mode === PREV) {
      if (same(v, prev[i])) {
        if (!same(v, nv)) ownSoFar = false;
        continue;
      }
      if (ownSoFar && same(v, nv)) {
        mode = NEXT;
        continue;
      }
      mode = COPY;
      out = prev.slice(0, i);
      out.push(v);
    } else if (mode === NEXT) {
      if (same(v, nv)) continue;
      mode = COPY;
      out = next.slice(0, i);
      out.push(v);
    } else out!.push(v);
  }
  return mode === PREV ? prev : mode === NEXT ? next : out!;
}

/** A new object with `next`'s own keys up to (not including) `stop`, valued from `from`. */
function upTo(from: Record<string, unknown>, next: Record<string, unknown>, stop: string | null): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const k in next) {
    if (k === stop) break;
    if (has.call(next, k)) put(out, k, from[k]);
  }
  return out;
}

function shareObject(prev: Record<string, unknown>, next: Record<string, unknown>, depth: number): Record<string, unknown> {
  let mode = PREV;
  let out: Record<string, unknown> | null = null;
  let ownSoFar = true;
  let count = 0;
  for (const k in next) {
    if (!has.call(next, k)) continue;
    count++;
    const nv = next[k];
    const pv = prev[k];
    // An equal value that is there is both the old and the new one: nothing
    // to decide. (Nothing a reply holds equals what an object inherits.)
    if (pv === nv && nv !== undefined) {
      if (mode === COPY) put(out!, k, nv);
      continue;
    }
    const had = has.call(prev, k);
    const v = had ? share(pv, nv, depth) : nv;
    if (mode === PREV) {
      if (had && same(v, pv)) {
        if (!same(v, nv)) ownSoFar = false;
        continue;
      }
      if (ownSoFar && same(v, nv)) {
        mode = NEXT;
        continue;
      }
      mode = COPY;
      out = upTo(prev, next, k);
      put(out, k, v);
    } else if (mode === NEXT) {
      if (same(v, nv)) continue;
      mode = COPY;
      out = upTo(next, next, k);
      put(out, k, v);
    } else put(out!, k, v);
  }
  if (mode === NEXT) return next;
  if (mode === COPY) return out!;
  let prevCount = 0;
  for (const k in prev) if (has.call(prev, k)) prevCount++;
  if (count === prevCount) return prev;
  // Keys were dropped: every kept value is the old one.
  return ownSoFar ? next : upTo(prev, next, null);
}

function share(prev: unknown, next: unknown, depth: number): unknown {
  if (prev === next) return prev;
  if (depth > MAX_DEPTH) return next;
  if (Array.isArray(prev) && Array.isArray(next)) return shareArray(prev, next, depth + 1);
  if (isPlain(prev) && isPlain(next)) return shareObject(prev, next, depth + 1);
  return next;
}

/** `next`, with every part deep-equal to the same place in `prev` taken from `prev`. */
export function shareReply(prev: unknown, next: unknown): unknown {
  return share(prev, next, 0);
}

// The poll's comparison of a reply with the last one on 2,000 process rows,
// beside a bare loop that compares the same fields of the same rows.
import { bench, describe } from 'vitest';
import { shareReply } from './share';

function processes(seed: number) {
  const users = ['root', 'ana', 'bob', 'daemon'];
  return Array.from({ length: 2000 }, (_v, i) => ({
    pid: i + 1,
    ppid: 1,
    name: `proc-${i}`,
    user: users[i % users.length],
    uid: i % 4,
    cpu: ((i * 7919 + seed * 104729) % 1000) / 10,
    mem: ((i * 31 + seed) % 500) * 1024 * 1024,
    read_bps: (i * 13 + seed) % 4096,
    write_bps: (i * 17 + seed) % 4096,
    state: 'S',
    zombie: false,
    nice: 0,
    unit: `session-${i % 9}.scope`,
    kernel_thread: i % 10 === 0,
    cmd: `/usr/bin/proc-${i} --flag`,
  }));
}

const reply = (seed: number) => JSON.parse(JSON.stringify({ status: 'available', data: { processes: processes(seed), zombies: 0, note: 'x' } })) as unknown;
const OLD = reply(0);
const SAME = reply(0);
const CHANGED = reply(1);

function bare(a: unknown, b: unknown): boolean {
  const x = (a as { data: { processes: Record<string, unknown>[] } }).data.processes;
  const y = (b as { data: { processes: Record<string, unknown>[] } }).data.processes;
  let same = x.length === y.length;
  for (let i = 0; i < y.length; i++) {
    const p = x[i];
    const q = y[i];
    for (const k in q) if (p[k] !== q[k]) same = false;
  }
  return same;
}

describe('2,000 process rows, identical reply', () => {
  bench('shareReply', () => void shareReply(OLD, SAME));
  bench('bare field comparison', () => void bare(OLD, SAME));
});

describe('2,000 process rows, changed reply', () => {
  bench('shareReply', () => void shareReply(OLD, CHANGED));
  bench('bare field comparison', () => void bare(OLD, CHANGED));
});

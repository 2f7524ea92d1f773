// "Connections & ports" with 5,000 sockets: one refresh (a poll's reply
// written to the cache and the tab brought up to date) with identical and
// with changed data, beside a bare filter and sort of the same rows in the
// same run. Goal: a refresh with identical data within 1.5x of the bare work.
import { act } from 'react';
import { bench, describe } from 'vitest';
import { QueryClientProvider } from '@tanstack/react-query';
import { createRoot } from 'react-dom/client';
import { createQueryClient, queryKeyOf } from '@/lib/query';
import type { SocketRow } from '@/lib/queries';
import { ConnectionsTab } from './links';
import { matchesProtocol } from './helpers';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function sockets(shift: number): SocketRow[] {
  return Array.from({ length: 5000 }, (_, i) => {
    const tcp = i % 3 !== 0;
    return {
      proto: tcp ? (i % 2 ? 'tcp' : 'tcp6') : 'udp',
      local_addr: `10.0.${(i >> 8) & 255}.${i & 255}`,
      local_port: 1024 + ((i * 7 + shift) % 60000),
      remote_addr: i % 5 === 0 ? '0.0.0.0' : `192.0.2.${i % 250}`,
      remote_port: i % 5 === 0 ? 0 : 443,
      state: tcp ? (i % 5 === 0 ? 'LISTEN' : 'ESTABLISHED') : 'UNCONN',
      uid: 1000,
      pid: 100 + (i % 400),
      process: `proc-${i % 400}`,
    };
  });
}

const envelope = (data: unknown) => ({ _availability: { status: 'available' }, data, collected_at: '2025-03-01T10:00:00+01:00' });
const key = queryKeyOf('network.connections');
const client = createQueryClient();
let round = 0;
client.setQueryData(key, envelope(sockets(0)));
client.setQueryDefaults(key, { staleTime: Infinity });
const box = document.createElement('div');
document.body.append(box);
const root = createRoot(box);
await act(async () => {
  root.render(
    <QueryClientProvider client={client}>
      <ConnectionsTab />
    </QueryClientProvider>,
  );
});

const SAME = sockets(0);
// Fresh copies made before timing, as each poll brings: equal content, new objects.
const COPIES = Array.from({ length: 40 }, () => envelope(structuredClone(SAME)));
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

describe('Connections & ports, 5,000 sockets: one refresh', () => {
  bench('refresh with identical data', async () => {
    round += 1;
    await act(async () => {
      client.setQueryData(key, COPIES[round % COPIES.length]);
    });
  });

  bench('refresh with changed data', async () => {
    round += 1;
    const changed = envelope(sockets(round));
    await act(async () => {
      client.setQueryData(key, changed);
    });
  });

  bench('bare filter and sort (one Intl.Collator)', () => {
    SAME.filter((r) => matchesProtocol(r, 'all')).sort((a, b) => collator.compare(a.proto, b.proto));
  });
});

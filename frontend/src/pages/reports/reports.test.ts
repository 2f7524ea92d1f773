// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { compareRows, toggleSection } from './reports';

const report = (summary: unknown) => ({ kind: 'performance', sections: { range: '7d', summary } });

describe('period comparison rows', () => {
  it('reads avg / max of each side, "no data" for a side without statistics, and both sample counts', () => {
    const a = report({ cpu_pct: { avg: 12.5, max: 80, min: 1, samples: 600 }, mem_bytes: null, points: 600 });
    const b = report({ cpu_pct: { avg: 10, max: 55.5, min: 0, samples: 40 }, mem_bytes: { avg: 1e9, max: 2e9, min: 1, samples: 40 }, points: 40 });
    const rows = compareRows(a, b);
    expect(rows.map((r) => r.metric)).toEqual([
      'cpu_pct', 'mem_bytes', 'cpu_temp_c', 'load1', 'disk_read_bps', 'disk_write_bps', 'net_rx_bps', 'net_tx_bps', 'battery_w',
    ]);
    expect(rows[0]).toEqual({ metric: 'cpu_pct', a: '12.5 / 80', b: '10 / 55.5', samples: '600 / 40' });
    expect(rows[1]).toEqual({ metric: 'mem_bytes', a: 'no data', b: '1000000000 / 2000000000', samples: '0 / 40' });
    expect(rows[8]).toEqual({ metric: 'battery_w', a: 'no data', b: 'no data', samples: '0 / 0' });
  });

  it('a report without a summary section reads as no data on its side', () => {
    expect(compareRows({ sections: null }, undefined)[0]).toEqual({ metric: 'cpu_pct', a: 'no data', b: 'no data', samples: '0 / 0' });
  });
});

describe('custom report sections', () => {
  it('appends in ticking order, never twice, and removes on untick', () => {
    let s = toggleSection([], 'storage_usage', true);
    s = toggleSection(s, 'security', true);
    s = toggleSection(s, 'storage_usage', true);
    expect(s).toEqual(['storage_usage', 'security']);
    expect(toggleSection(s, 'storage_usage', false)).toEqual(['security']);
  });
});

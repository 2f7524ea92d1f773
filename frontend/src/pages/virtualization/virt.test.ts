// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  cpuLimit,
  diskRingOption,
  healthBadge,
  imageTags,
  lastCheckText,
  memoryLimit,
  netText,
  runningInside,
  shortImageId,
  statsById,
  vmButtons,
  vmwareView,
  volumeCount,
} from './virt';

describe('containers', () => {
  it('stats by id; a container without an entry gets empty cells', () => {
    const map = statsById([
      { id: 'a1', cpu_pct: 1.5, mem: 2048, net_rx: 1024, net_tx: 0 },
      { id: '', cpu_pct: 9 },
      { cpu_pct: 9 },
    ]);
    expect([...map.keys()]).toEqual(['a1']);
    expect(netText(map.get('a1'))).toBe('1.0 KB / 0 B');
    expect(netText(map.get('b2'))).toBe('');
    // Stats still loading or failed: an empty map, not an error.
    expect(statsById(undefined).size).toBe(0);
  });

  it.each([
    [[{ type: 'volume' }, { type: 'bind' }, { type: 'volume' }], 2],
    [[{ type: 'bind' }], null],
    [null, null],
  ])('mounts %o count %s volumes', (mounts, n) => {
    expect(volumeCount(mounts)).toBe(n);
  });
});

describe('images and sizes', () => {
  it.each([
    [['nginx:1.27', 'nginx:latest'], 'nginx:1.27, nginx:latest'],
    [[], null],
    [['<none>:<none>'], null],
    [null, null],
  ])('tags %o', (tags, text) => {
    expect(imageTags(tags)).toBe(text);
  });

  it('the image id is the 12 characters after sha256:', () => {
    expect(shortImageId(`sha256:${'0123456789ab'}${'f'.repeat(52)}`)).toBe('0123456789ab');
  });

  it.each([
    [0, 'unlimited', 0, 'unlimited'],
    [undefined, 'unlimited', undefined, 'unlimited'],
    [536870912, '512.0 MB', 1_500_000_000, '1.5'],
    [1073741824, '1.0 GB', 2_000_000_000, '2'],
  ])('memory %s → %s, NanoCpus %s → %s', (mem, memText, cpus, cpuText) => {
    expect(memoryLimit(mem)).toBe(memText);
    expect(cpuLimit(cpus)).toBe(cpuText);
  });
});

describe('health', () => {
  it.each([
    ['healthy', 'ok'],
    ['unhealthy', 'unhealthy'],
    ['starting', 'starting'],
    [null, null],
    [undefined, null],
  ])('health %s shows %s', (health, badge) => {
    expect(healthBadge(health)).toBe(badge);
  });

  it('the last check output is cut at 120 characters', () => {
    expect(lastCheckText({ output: 'x'.repeat(200) })).toHaveLength(120);
    expect(lastCheckText({ output: 'short' })).toBe('short');
    expect(lastCheckText(null)).toBe('');
  });
});

describe('Docker disk ring', () => {
  const option = diskRingOption({ images: 3 * 1024 ** 3, containers: 1024 ** 2, volumes: 0, build_cache: null, total: 1 });
  const series = (option.series as { type: string; radius: string[]; data: { name: string; value: number }[] }[])[0];

  it('four slices from the byte counts, inner 40 % and outer 70 %', () => {
    expect(series.type).toBe('pie');
    expect(series.radius).toEqual(['40%', '70%']);
    expect(series.data).toEqual([
      { name: 'Images', value: 3 * 1024 ** 3 },
      { name: 'Containers', value: 1024 ** 2 },
      { name: 'Volumes', value: 0 },
      { name: 'Build cache', value: 0 },
    ]);
  });

  it('the tooltip gives the size and the share with one decimal; names are escaped', () => {
    const formatter = (option.tooltip as { formatter: (p: unknown) => string }).formatter;
    const html = formatter({ seriesName: '<b>Images</b>', color: '#005A9C', value: 3 * 1024 ** 3, percent: 99.96 });
    expect(html).toContain('3.0 GB');
    expect(html).toContain('100.0%');
    expect(html).toContain('&lt;b&gt;Images&lt;/b&gt;');
  });
});

describe('virtual machines', () => {
  it.each([
    ['running', ['Shut down:shutdown', 'Reboot:reboot', 'Pause:suspend', 'Force off:force_off']],
    ['paused', ['Resume:resume']],
    ['shut off', ['Start:start']],
    ['crashed', ['Start:start']],
    [undefined, ['Start:start']],
  ])('%s offers %o', (state, buttons) => {
    expect(vmButtons(state).map((b) => `${b.label}:${b.op}`)).toEqual(buttons);
  });

  it.each([
    // The note only when the reply says the command is missing.
    [{ libvirt: [], virtualbox: null, vmware: null }, 'missing'],
    [{ virtualbox: null, vmware: null }, 'missing'],
    [{ libvirt: [], vmware: [] }, 'table'],
    [{ libvirt: [], vmware: [{ vmx: '/vm/a.vmx', running: true }] }, 'table'],
    // Loading or failed: no reply, no note.
    [undefined, 'none'],
    [null, 'none'],
    [{ libvirt: [] }, 'none'],
  ])('VMware section of %o', (data, view) => {
    expect(vmwareView(data)).toBe(view);
  });

  it.each([
    ['', 'bare metal'],
    [null, 'bare metal'],
    ['kvm', 'kvm'],
  ])('running inside %j', (v, text) => {
    expect(runningInside(v)).toBe(text);
  });
});

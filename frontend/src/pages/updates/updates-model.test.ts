// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { AptUpdateRow } from '@/lib/queries';
import {
  autoUpdatesOn,
  countText,
  extendedSupportLabel,
  firstRelease,
  installableCount,
  kernelStatus,
  lifecycleBadge,
  listsRefreshed,
  matchesType,
  pendingKernels,
  releaseSupport,
  restartBody,
  securityAlarm,
  typeBadges,
} from './updates-model';

const row = (over: Partial<AptUpdateRow>): AptUpdateRow => ({
  name: 'x',
  from: '1',
  to: '2',
  origin: 'noble-updates',
  security: false,
  kept_back: false,
  kernel: false,
  firmware: false,
  driver: false,
  ...over,
});

describe('summary cards', () => {
  it.each<[unknown, string]>([
    [45, '2 mo left'],
    [44, '1 mo left'],
    [0, '0 mo left'],
    [15, '1 mo left'],
    [-1, 'Ended'],
    [null, '—'],
    [undefined, '—'],
  ])('release support for %s days reads %s', (days, want) => expect(releaseSupport(days)).toBe(want));

  it.each<[unknown, string, boolean]>([
    [0, '0', false],
    [3, '3', true],
    [null, '—', false],
  ])('count %s reads %s (alarm %s)', (n, text, alarm) => {
    expect(countText(n)).toBe(text);
    expect(securityAlarm(n)).toBe(alarm);
  });

  it('tells the lists’ age from seconds, or "unknown"', () => {
    const now = Date.parse('2026-12-15T10:00:00Z');
    expect(listsRefreshed(7200, now)).toBe('2h ago');
    expect(listsRefreshed(null, now)).toBe('unknown');
  });
});

describe('update rows', () => {
  const rows = [
    row({ name: 'openssl', security: true }),
    row({ name: 'linux-image', kernel: true, kept_back: true }),
    row({ name: 'nvidia', driver: true }),
    row({ name: 'fw', firmware: true }),
    row({ name: 'plain' }),
  ];

  it.each<[string, string[]]>([
    ['all', ['openssl', 'linux-image', 'nvidia', 'fw', 'plain']],
    ['security', ['openssl']],
    ['kernel', ['linux-image']],
    ['driver', ['nvidia', 'fw']],
    ['kept', ['linux-image']],
  ])('filter %s', (type, want) => expect(rows.filter((r) => matchesType(r, type)).map((r) => r.name)).toEqual(want));

  it('badges each kind in order', () => {
    expect(typeBadges(row({ security: true, kernel: true, firmware: true, kept_back: true }))).toEqual([
      ['security', 'destructive'],
      ['kernel', 'default'],
      ['driver/firmware', 'secondary'],
      ['kept back', 'warning'],
    ]);
    expect(typeBadges(row({}))).toEqual([]);
  });

  it('"Install all" leaves out the kept back, down to 0', () => {
    expect(installableCount(rows)).toBe(4);
    expect(installableCount([row({ kept_back: true })])).toBe(0);
  });
});

describe('lifecycle, policy, kernels and restart', () => {
  it.each<[unknown, string, string]>([
    ['supported', 'supported', 'success'],
    ['ending_soon', 'ending soon', 'warning'],
    ['esm_only', 'esm only', 'warning'],
    ['unsupported', 'unsupported', 'destructive'],
    ['weird_new_state_x', 'weird new_state_x', 'outline'],
  ])('status %s → %s badge %s', (status, text, tone) => expect(lifecycleBadge(status)).toEqual({ text, tone }));

  it.each<[unknown, boolean]>([
    ['0', false],
    [undefined, false],
    [null, false],
    ['1', true],
    ['7', true],
  ])('unattended days %j → on %s', (days, on) => expect(autoUpdatesOn(days)).toBe(on));

  it.each<[Record<string, unknown>, string]>([
    [{ packages: ['libc6', 'dbus'] }, 'libc6, dbus'],
    [{ packages: [], kernel_newer_installed: true, newest_installed_kernel: '6.8.0-51-generic' }, 'Newer kernel 6.8.0-51-generic installed'],
    [{ packages: [], kernel_newer_installed: false }, ''],
  ])('restart body of %j', (reply, want) => expect(restartBody(reply)).toBe(want));

  it('marks the running kernel, the removable ones and the kept', () => {
    const removable = ['linux-image-6.8.0-40-generic'];
    expect(kernelStatus({ package: 'linux-image-6.8.0-51-generic', running: true }, removable)).toBe('running');
    expect(kernelStatus({ package: 'linux-image-6.8.0-40-generic', running: false }, removable)).toBe('removable');
    expect(kernelStatus({ package: 'linux-image-6.8.0-45-generic', running: false }, removable)).toBe('kept');
    expect(pendingKernels([{ name: 'linux-image-generic', to: '6.8.0.52' }])).toBe('linux-image-generic 6.8.0.52');
    expect(pendingKernels([])).toBe('none');
  });

  it('a firmware device without releases has empty cells', () => {
    expect(firstRelease([])).toEqual({ version: '', urgency: '' });
    expect(firstRelease([{ version: '1.2', urgency: 'high' }, { version: '1.1' }])).toEqual({ version: '1.2', urgency: 'high' });
  });
});

describe('extendedSupportLabel', () => {
  it.each([
    ['/usr/share/distro-info/ubuntu.csv', 'Ubuntu Pro (ESM) until'],
    // Debian's extended support is its LTS, not Ubuntu's offer.
    ['/usr/share/distro-info/debian.csv', 'Debian LTS until'],
    [undefined, 'Ubuntu Pro (ESM) until'],
  ])('%s → %s', (source, label) => expect(extendedSupportLabel(source)).toBe(label));
});

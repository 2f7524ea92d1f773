import { describe, expect, it } from 'vitest';
import {
  isMemoryDisk,
  changeLook,
  daysUntilFullText,
  diskTitle,
  duplicateRows,
  emptyRows,
  isSystemDisk,
  partitionRows,
  reservedText,
  rowActions,
  schedulerText,
  shareOf,
  storageErrorsEmpty,
  treemapTiles,
  trendTooShort,
  trimSupport,
  usageSeries,
  vendorText,
  type RowAction,
} from './model';

const part = (over: Record<string, unknown>) => ({ type: 'part', path: '/dev/sdb1', name: 'sdb1', partn: 1, mountpoints: [null], ...over });

describe('partition row buttons', () => {
  it.each<[string, Record<string, unknown>, RowAction[]]>([
    ['an unmounted ext4 partition', part({ fstype: 'ext4' }), ['mount', 'check', 'repair', 'format', 'delete']],
    ['a mounted data partition', part({ fstype: 'ext4', mountpoints: ['/data'] }), ['unmount']],
    ['the root partition', part({ fstype: 'ext4', mountpoints: ['/'] }), []],
    ['a partition at /boot/efi', part({ fstype: 'vfat', mountpoints: ['/boot/efi'] }), []],
    ['an active swap partition', part({ fstype: 'swap', mountpoints: ['[SWAP]'] }), []],
    ['an unmounted swap partition', part({ fstype: 'swap' }), ['check', 'repair', 'format', 'delete']],
    ['a LUKS container', part({ fstype: 'crypto_LUKS' }), ['check', 'repair', 'format', 'delete']],
    ['its open mapping, not mounted', { type: 'crypt', name: 'luks-1', path: '/dev/mapper/luks-1', fstype: 'ext4', mountpoints: [null] }, ['mount', 'lock']],
    ['its open mapping, mounted', { type: 'crypt', name: 'luks-1', fstype: 'ext4', mountpoints: ['/srv'] }, ['unmount']],
    ['a blank partition', part({ fstype: null }), ['format', 'delete']],
    ['a partition without a number', part({ fstype: null, partn: null }), ['format']],
    ['an LVM volume with a file system', { type: 'lvm', fstype: 'xfs', mountpoints: [] }, ['mount']],
  ])('%s', (_label, row, want) => {
    expect(rowActions(row)).toEqual(want);
  });
});

describe('partition rows and system disks', () => {
  const disk = {
    path: '/dev/nvme0n1',
    mountpoints: [null],
    children: [
      { path: '/dev/nvme0n1p1', mountpoints: ['/boot/efi'] },
      {
        path: '/dev/nvme0n1p2',
        mountpoints: [null],
        children: [{ path: '/dev/mapper/root', mountpoints: ['/'], children: [] }],
      },
      { path: '/dev/nvme0n1p3', mountpoints: [null] },
    ],
  };

  it('lists the tree depth first with the disk itself left out', () => {
    expect(partitionRows(disk).map((r) => [r.row.path, r.depth])).toEqual([
      ['/dev/nvme0n1p1', 1],
      ['/dev/nvme0n1p2', 1],
      ['/dev/mapper/root', 2],
      ['/dev/nvme0n1p3', 1],
    ]);
  });

  it.each<[string, unknown, boolean]>([
    ['a system mount two levels down', disk, true],
    ['only data mounts', { children: [{ mountpoints: ['/media/usb'] }] }, false],
    ['a whole-disk filesystem at /home', { mountpoints: ['/home'] }, true],
    ['no children at all', { path: '/dev/sdz' }, false],
  ])('%s', (_label, d, want) => {
    expect(isSystemDisk(d)).toBe(want);
  });
});

describe('memory devices', () => {
  it.each([
    [{ name: 'zram0', size: 0 }, true],
    [{ name: 'zram0', size: 4294967296 }, true],
    [{ name: 'ram0', size: 16777216 }, true],
    [{ name: 'sdc', size: 0 }, true],
    [{ name: 'sdc', size: null }, false],
    [{ name: 'nvme0n1', size: 1000204886016 }, false],
    [{ name: 'ramdisk-like-name' }, false],
  ])('%j is a memory device: %s', (disk, want) => {
    expect(isMemoryDisk(disk)).toBe(want);
  });
});

describe('TRIM support', () => {
  it.each<[unknown, boolean | null]>([
    [0, false],
    ['0B', false],
    ['0', false],
    [2147450880, true],
    ['2G', true],
    [null, null],
    [undefined, null],
  ])('disc-max %j gives %j', (v, want) => {
    expect(trimSupport(v)).toBe(want);
  });
});

describe('projected full', () => {
  it.each<[unknown, string]>([
    [0, 'full now'],
    [null, 'not growing'],
    [undefined, 'not growing'],
    [12.4, '12 days'],
    [12.5, '13 days'],
    [400, '400 days'],
  ])('%j reads %s', (v, want) => {
    expect(daysUntilFullText(v)).toBe(want);
  });
});

describe('trend with little history', () => {
  it.each<[{ days_observed: number }, boolean]>([
    [{ days_observed: 0 }, true],
    [{ days_observed: 0.99 }, true],
    [{ days_observed: 1 }, false],
    [{ days_observed: 12.5 }, false],
  ])('%j too short: %s', (row, want) => {
    expect(trendTooShort(row)).toBe(want);
  });
});

describe('reserved share of a filesystem', () => {
  it.each<[Parameters<typeof reservedText>[0], string]>([
    [{ total: 250 * 2 ** 30, reserved: 155.7 * 2 ** 30 }, '155.7 GB reserved for the system'],
    [{ total: 100e9, reserved: 1e9 }, ''], // exactly 1 % is not named
    [{ total: 100 * 2 ** 30, reserved: 1.1 * 2 ** 30 }, '1.1 GB reserved for the system'],
    [{ total: 100e9, reserved: 0 }, ''],
    [{ total: 100e9 }, ''], // older replies without the member
    [{ total: 0, reserved: 5 }, ''],
  ])('%j → %s', (row, want) => {
    expect(reservedText(row)).toBe(want);
  });
});

describe('usage history series', () => {
  it('charts the first six mounts seen, in order of first appearance', () => {
    const mounts = ['/', '/home', '/a', '/b', '/c', '/d', '/e'];
    const points = [
      { ts: 1, mounts: mounts.slice(0, 2).map((m, i) => ({ mount: m, used: i })) },
      { ts: 2, mounts: [...mounts].reverse().map((m) => ({ mount: m, used: 7 })) },
    ];
    const out = usageSeries(points);
    expect(out.mounts).toEqual(['/', '/home', '/e', '/d', '/c', '/b']);
    expect(out.rows[0]).toEqual({ ts: 1, '/': 0, '/home': 1 });
    expect(out.rows[1]).not.toHaveProperty('/a');
  });
});

describe('storage errors', () => {
  it.each<[string, { kernel_messages: { ts: number; message: string }[]; ext4: { device: string; ext4_errors_count: string }[] }, boolean]>([
    ['every ext4 count "0" and no messages', { kernel_messages: [], ext4: [{ device: 'sda1', ext4_errors_count: '0' }] }, true],
    ['an ext4 count of 3', { kernel_messages: [], ext4: [{ device: 'sda1', ext4_errors_count: '3' }] }, false],
    ['one kernel message', { kernel_messages: [{ ts: 1, message: 'I/O error' }], ext4: [] }, false],
  ])('%s', (_label, data, want) => {
    expect(storageErrorsEmpty(data)).toBe(want);
  });
});

describe('duplicate rows', () => {
  it('marks the first (oldest) file of each group to keep and numbers the copies', () => {
    const hash = 'a3f1c9e2b4d5' + '0'.repeat(52);
    const rows = duplicateRows([
      { sha256: hash, files: [{ path: '/h/old' }, { path: '/h/mid' }, { path: '/h/new' }] },
      { sha256: 'ffff', files: [{ path: '/h/x' }, { path: '/h/y' }] },
    ]);
    expect(rows.map((r) => [r.path, r.group, r.copy, r.hash])).toEqual([
      ['/h/old', 1, 'oldest (keep)', 'a3f1c9e2b4d5'],
      ['/h/mid', 1, 'copy 1', 'a3f1c9e2b4d5'],
      ['/h/new', 1, 'copy 2', 'a3f1c9e2b4d5'],
      ['/h/x', 2, 'oldest (keep)', 'ffff'],
      ['/h/y', 2, 'copy 1', 'ffff'],
    ]);
  });
});

describe('empty items', () => {
  it('lists folders first, each with its kind', () => {
    const rows = emptyRows({ empty_dirs: [{ path: '/z/sub' }], empty_files: [{ path: '/z/e.txt' }] });
    expect(rows.map((r) => [r.kind, r.path])).toEqual([
      ['Empty folder', '/z/sub'],
      ['Empty file', '/z/e.txt'],
    ]);
  });
});

describe('analyzer shares and changes', () => {
  it.each<[unknown, unknown, string]>([
    [50, 200, '25.0'],
    [0, 0, '0.0'],
    [10, 0, '1000.0'],
    [1, 3, '33.3'],
  ])('%j of %j is %s%%', (size, total, want) => {
    expect(shareOf(size, total).toFixed(1)).toBe(want);
  });

  it.each<[unknown, string, string]>([
    [2048, '+2.0 KB', 'text-warning'],
    [-2048, '-2.0 KB', 'text-success'],
    [0, '0 B', 'text-success'],
  ])('change %j', (v, text, tone) => {
    expect(changeLook(v)).toEqual({ text, tone });
  });

  it('keeps 60 sized tiles of 20 sized children each', () => {
    const kids = (n: number) => Array.from({ length: n }, (_, i) => ({ name: `k${i}`, size: i }));
    const children = Array.from({ length: 70 }, (_, i) => ({ name: `d${i}`, size: i, children: kids(30) }));
    const tiles = treemapTiles(children);
    expect(tiles).toHaveLength(60);
    expect(tiles[0].name).toBe('d1');
    expect(tiles[0].children).toHaveLength(20);
    expect(tiles[0].children?.[0].name).toBe('k1');
  });
});

describe('disk facts in words', () => {
  it.each<[Parameters<typeof diskTitle>[0], string]>([
    [{ path: '/dev/vda', model: null, name: 'vda' }, '/dev/vda — vda'],
    [{ path: '/dev/vda', model: null }, '/dev/vda'],
    [{ path: '/dev/sda', model: 'Samsung SSD 870', name: 'sda' }, '/dev/sda — Samsung SSD 870'],
  ])('title of %j', (disk, want) => expect(diskTitle(disk)).toBe(want));

  it.each<[unknown, string | null]>([
    ['none [mq-deadline] kyber', 'mq-deadline (also offered: none, kyber)'],
    ['[none]', 'none'],
    ['none', 'none'],
    ['', null],
    [null, null],
  ])('scheduler %j', (v, want) => expect(schedulerText(v)).toBe(want));

  it.each<[unknown, string | null]>([
    ['0x1af4', 'Red Hat (virtio)'],
    ['0x1AF4', 'Red Hat (virtio)'],
    ['0xabcd', 'PCI vendor 0xabcd'],
    ['ATA', 'ATA'],
    [null, null],
  ])('vendor %j', (v, want) => expect(vendorText(v)).toBe(want));
});

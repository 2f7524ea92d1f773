import { describe, expect, it } from 'vitest';
import { keyLabel, labelText } from './labels';

describe('labels from keys and written labels', () => {
  const keys: [string, string][] = [
    ['sku', 'SKU'],
    ['ec_firmware', 'EC firmware'],
    ['bios_version', 'BIOS version'],
    ['uuid', 'UUID'],
    ['serial', 'Serial'],
    ['large_text', 'Large text'],
    ['nvme_id', 'NVMe ID'],
    ['', ''],
  ];
  it.each(keys)('key %j reads %j', (key, want) => expect(keyLabel(key)).toBe(want));

  const labels: [string, string][] = [
    ['vm.swappiness', 'vm.swappiness'],
    ['grub.cfg readable', 'grub.cfg readable'],
    ['/etc/fstab entries', '/etc/fstab entries'],
    ['first weekday', 'First weekday'],
    ['Session LANG', 'Session LANG'],
    ['Wayland enabled in GDM', 'Wayland enabled in GDM'],
  ];
  it.each(labels)('label %j reads %j', (label, want) => expect(labelText(label)).toBe(want));
});

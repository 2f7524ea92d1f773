// Labels made from record keys and hand-written labels. Apart from ./text,
// which the start loads: only pages that draw labels need these.
// Words written in capitals (or their own way) wherever they stand in a label.
const ACRONYMS = new Map(
  'AC ACPI BIOS CPU CPUs DMI DNS EC EFI GDM GPU GTK HDD ID IP IPv4 IPv6 LVM MAC MTU NTP NUMA NVMe OS PCI RAM RTC SKU SMART SSD SSH TPM UEFI URI URL USB UUID VPN'
    .split(' ')
    .map((w) => [w.toLowerCase(), w]),
);

/** A written label as a heading: known acronyms in capitals, the first word capitalised unless it names a file or setting ("vm.swappiness", "grub.cfg"). */
export function labelText(label: string): string {
  const words = label.split(' ').map((w) => ACRONYMS.get(w.toLowerCase()) ?? w);
  const first = words.findIndex((w) => w !== '');
  if (first >= 0 && !/[./]/.test(words[first])) words[first] = words[first][0].toUpperCase() + words[first].slice(1);
  return words.join(' ');
}

/** A record key as a label: "_" read as blanks, known acronyms in capitals, first letter in upper case. */
export function keyLabel(key: string): string {
  return labelText(key.replace(/_/g, ' '));
}

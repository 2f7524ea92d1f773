import { DASH, formatBytes } from './format';

/**
 * Kept apart from format.ts, which every start loads: only two pages read it.
 *
 * journalctl --disk-usage's sentence as its size, written as the program writes sizes (journalctl's "24.0M"
 * counts in powers of 1024); no journal files (0B) is no figure, not zero.
 */
export function journalUsageText(value: unknown): string {
  const m = typeof value === 'string' ? /take up (\S+) in the file system/.exec(value) : null;
  if (!m) return DASH;
  const size = /^(\d+(?:\.\d+)?)([BKMGTPE])$/.exec(m[1]);
  if (!size) return m[1];
  const bytes = Number(size[1]) * 1024 ** 'BKMGTPE'.indexOf(size[2]);
  return bytes === 0 ? `${DASH} (no journal files)` : formatBytes(bytes);
}

// Which processes the process table lists.
import type { ProcessRow } from '@/lib/queries';

export type OwnerFilter = 'mine' | 'all' | 'others' | 'zombie';

export const OWNER_FILTERS: readonly OwnerFilter[] = ['mine', 'all', 'others', 'zombie'];

export function isOwnerFilter(v: unknown): v is OwnerFilter {
  return typeof v === 'string' && (OWNER_FILTERS as readonly string[]).includes(v);
}

/**
 * The rows an owner filter and the kernel-thread box let through. While the
 * user is unknown (the overview has not answered, or failed), "mine" and
 * "others" cannot be told apart, so both list everyone rather than nothing.
 */
export function filterProcesses(
  rows: readonly ProcessRow[],
  owner: OwnerFilter,
  kernelThreads: boolean,
  user: string | null | undefined,
): ProcessRow[] {
  const known = typeof user === 'string' && user !== '';
  return rows.filter((p) => {
    if (!kernelThreads && p.kernel_thread === true) return false;
    switch (owner) {
      case 'all':
        return true;
      case 'zombie':
        return p.zombie === true;
      case 'mine':
        return !known || p.user === user;
      case 'others':
        return !known || p.user !== user;
    }
    return true;
  });
}

import { useCallback } from 'react';
import { QueryClient, useQuery, useQueryClient, type UseQueryResult } from '@tanstack/react-query';
import { runQuery } from './bridge';
import { AppError, toAppError } from './errors';
import { useUiStore } from './store';
import type { AvailabilityInfo } from './types';

/** Codes that another attempt cannot fix. */
export const NO_RETRY_CODES: ReadonlySet<string> = new Set([
  'invalid_input',
  'permission_required',
  'missing_dependency',
  'not_available',
]);

export function shouldRetry(failureCount: number, error: unknown): boolean {
  return failureCount < 1 && !NO_RETRY_CODES.has(toAppError(error).code);
}

export const DEFAULT_REFRESH_SECS = 15;

/** The cache of the whole window; created once at the root. */
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { refetchOnWindowFocus: false },
    },
  });
}

/**
 * The cache key of a query. The cache hashes plain objects with sorted keys,
 * so argument objects that differ only in key order share one entry.
 */
export function queryKeyOf(name: string, args: unknown = null): readonly [string, unknown] {
  return [name, args ?? null] as const;
}

export interface ModuleQueryOptions {
  live?: boolean;
  refresh?: number | false;
  enabled?: boolean;
  staleTime?: number;
}

export type ModuleQueryResult<T = unknown> = Omit<UseQueryResult<unknown, AppError>, 'data'> & {
  data: T | undefined;
  availability: AvailabilityInfo | null;
  collectedAt: string | null;
  stale: boolean;
};

function seconds(v: unknown): number | undefined {
  return typeof v === 'number' && Number.isFinite(v) ? v : undefined;
}

/** Milliseconds between polls; 0 means no polling (and never stale). */
export function refreshIntervalMs(refresh: number | false | undefined, prefsRefreshSecs: unknown): number {
  if (refresh === false) return 0;
  // An interval of 0 or less, whether the caller's or the preference's, means no polling.
  const secs = seconds(refresh) ?? seconds(prefsRefreshSecs) ?? DEFAULT_REFRESH_SECS;
  return secs > 0 ? secs * 1000 : 0;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === 'object';
}

const own = (o: object, k: string) => Object.prototype.hasOwnProperty.call(o, k);

/** Splits a reply into the envelope's parts; a bare value counts as available data. */
export function splitReply(reply: unknown, dataUpdatedAt: number) {
  const enveloped = isObject(reply) && !Array.isArray(reply);
  const data = enveloped && own(reply, 'data') ? reply.data : reply;
  let availability: AvailabilityInfo | null = null;
  if (enveloped && isObject(reply._availability)) availability = reply._availability as unknown as AvailabilityInfo;
  else if (reply) availability = { status: 'available' };
  let collectedAt: string | null = null;
  if (enveloped && typeof reply.collected_at === 'string') collectedAt = reply.collected_at;
  else if (dataUpdatedAt > 0) collectedAt = new Date(dataUpdatedAt).toISOString();
  return { data, availability, collectedAt };
}

export function isStale(dataUpdatedAt: number, intervalMs: number, now = Date.now()): boolean {
  return dataUpdatedAt > 0 && intervalMs > 0 && now - dataUpdatedAt > 3 * intervalMs;
}

export function useModuleQuery<T = unknown>(
  name: string,
  args: unknown = null,
  options: ModuleQueryOptions = {},
): ModuleQueryResult<T> {
  const prefsRefresh = useUiStore((s) => s.prefs?.refresh_secs);
  const intervalMs = refreshIntervalMs(options.refresh, prefsRefresh);
  const live = options.live === true;

  const q = useQuery<unknown, AppError>({
    queryKey: queryKeyOf(name, args),
    queryFn: async () => {
      try {
        return await runQuery(name, args);
      } catch (e) {
        throw toAppError(e);
      }
    },
    refetchInterval: live && intervalMs > 0 ? intervalMs : false,
    refetchIntervalInBackground: false,
    enabled: options.enabled !== false,
    staleTime: options.staleTime ?? (live ? 5_000 : 60_000),
    refetchOnWindowFocus: true,
    retry: shouldRetry,
  });

  const parts = splitReply(q.data, q.dataUpdatedAt);
  return {
    ...q,
    data: parts.data as T | undefined,
    availability: parts.availability,
    collectedAt: parts.collectedAt,
    stale: isStale(q.dataUpdatedAt, intervalMs),
  } as ModuleQueryResult<T>;
}

/** Marks entries stale and refetches those in use: one query name, or all. */
export function useInvalidate(): (name?: string) => Promise<void> {
  const client = useQueryClient();
  return useCallback(
    (name?: string) => client.invalidateQueries(name === undefined ? undefined : { queryKey: [name] }),
    [client],
  );
}

import { useCallback } from 'react';
import { QueryClient, useQuery, useQueryClient, type UseQueryResult } from '@tanstack/react-query';
import { runQuery } from './bridge';
import { shareReply } from './share';
import { AppError, toAppError } from './errors';
import { useUiStore } from './store';
import type { QueryArgs, QueryData, QueryName } from './queries';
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
      // A poll that brings equal data keeps the old objects, so nothing that
      // reads them re-renders, and the comparison allocates nothing on the way.
      queries: { refetchOnWindowFocus: false, structuralSharing: shareReply },
    },
  });
}

/**
 * The cache key of a query. The cache hashes plain objects with sorted keys,
 * so argument objects that differ only in key order share one entry.
 */
export function queryKeyOf<N extends QueryName>(name: N, args: QueryArgs<N> | null = null): readonly [N, unknown] {
  return [name, args ?? null] as const;
}

export interface ModuleQueryOptions {
  live?: boolean;
  refresh?: number | false;
  enabled?: boolean;
  staleTime?: number;
  /** While the reply to new arguments is on its way, the last reply stays when this holds for the arguments it answered. */
  keepWhile?: (previousArgs: unknown) => boolean;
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

function isEnvelope(reply: unknown): reply is Record<string, unknown> {
  return isObject(reply) && !Array.isArray(reply);
}

/** The data of a reply: an envelope's "data", or a bare value as it is. */
export function replyData(reply: unknown): unknown {
  return isEnvelope(reply) && own(reply, 'data') ? reply.data : reply;
}

export function replyAvailability(reply: unknown): AvailabilityInfo | null {
  if (isEnvelope(reply) && isObject(reply._availability)) return reply._availability as unknown as AvailabilityInfo;
  return reply ? { status: 'available' } : null;
}

export function replyCollectedAt(reply: unknown, dataUpdatedAt: number): string | null {
  if (isEnvelope(reply) && typeof reply.collected_at === 'string') return reply.collected_at;
  return dataUpdatedAt > 0 ? new Date(dataUpdatedAt).toISOString() : null;
}

/** Splits a reply into the envelope's parts; a bare value counts as available data. */
export function splitReply(reply: unknown, dataUpdatedAt: number) {
  return {
    data: replyData(reply),
    availability: replyAvailability(reply),
    collectedAt: replyCollectedAt(reply, dataUpdatedAt),
  };
}

export function isStale(dataUpdatedAt: number, intervalMs: number, now = Date.now()): boolean {
  return dataUpdatedAt > 0 && intervalMs > 0 && now - dataUpdatedAt > 3 * intervalMs;
}

/**
 * The result handed to components: the cache's own result object stays the
 * prototype, so the cache still sees which fields a component reads (a poll
 * that brings the same data re-renders nobody who reads only the data), and
 * the envelope's parts are read on demand.
 */
function moduleResult<T>(q: UseQueryResult<unknown, AppError>, intervalMs: number): ModuleQueryResult<T> {
  // Each part reads only the fields it needs: "data" never reads the fetch time.
  return Object.create(q, {
    data: { get: () => replyData(q.data) as T | undefined, enumerable: true },
    availability: { get: () => replyAvailability(q.data), enumerable: true },
    collectedAt: { get: () => replyCollectedAt(q.data, q.dataUpdatedAt), enumerable: true },
    stale: { get: () => isStale(q.dataUpdatedAt, intervalMs), enumerable: true },
  }) as ModuleQueryResult<T>;
}

export function useModuleQuery<N extends QueryName>(
  name: N,
  args: QueryArgs<N> | null = null,
  options: ModuleQueryOptions = {},
): ModuleQueryResult<QueryData<N>> {
  const prefsRefresh = useUiStore((s) => s.prefs?.refresh_secs);
  const intervalMs = refreshIntervalMs(options.refresh, prefsRefresh);
  const live = options.live === true;

  const q = useQuery<unknown, AppError>({
    queryKey: queryKeyOf(name, args),
    queryFn: () => fetchQuery(name, args),
    refetchInterval: live && intervalMs > 0 ? intervalMs : false,
    refetchIntervalInBackground: false,
    enabled: options.enabled !== false,
    staleTime: options.staleTime ?? (live ? LIVE_STALE_MS : STALE_MS),
    refetchOnWindowFocus: true,
    retry: shouldRetry,
    placeholderData: options.keepWhile
      ? (previous: unknown, previousQuery: { queryKey: readonly unknown[] } | undefined) =>
          previousQuery && options.keepWhile?.(previousQuery.queryKey[1]) ? previous : undefined
      : undefined,
  });

  return moduleResult<QueryData<N>>(q, intervalMs);
}

/** Default staleness: live queries and all others. */
export const LIVE_STALE_MS = 5_000;
export const STALE_MS = 60_000;

/** The fetch of one cache entry: the reply, or the error in the one error form. */
export async function fetchQuery<N extends QueryName>(name: N, args: QueryArgs<N> | null = null): Promise<unknown> {
  try {
    return await runQuery(name, args);
  } catch (e) {
    throw toAppError(e);
  }
}

/** Marks entries stale and refetches those in use: one query name, or all. */
export function useInvalidate(): (name?: QueryName) => Promise<void> {
  const client = useQueryClient();
  return useCallback((name?: QueryName) => invalidateQuery(client, name), [client]);
}

/** The same outside components (event handlers, start-up). */
export function invalidateQuery(client: QueryClient, name?: QueryName): Promise<void> {
  return client.invalidateQueries(name === undefined ? undefined : { queryKey: [name] });
}

/** Marks the entries of each name stale and refetches those in use; every entry when no list is given. */
export function refreshQueries(client: QueryClient, names?: readonly string[]): Promise<void> {
  if (names === undefined) return client.invalidateQueries();
  return Promise.all(names.map((name) => client.invalidateQueries({ queryKey: [name] }))).then(() => undefined);
}

import { useEffect } from 'react';
import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { notifyAppReady } from './bridge';
import { isPageId } from './pages';
import { fetchQuery, queryKeyOf, STALE_MS } from './query';
import { readLocal } from './storage';
import { useUiStore } from './store';
import type { Prefs } from './types';

type Store = typeof useUiStore;

let readySent = false;

/** The preferences out of the "app.prefs" reply; anything else is no preferences. */
function prefsOf(reply: unknown): Prefs {
  const data =
    reply !== null && typeof reply === 'object' && Object.prototype.hasOwnProperty.call(reply, 'data')
      ? (reply as { data: unknown }).data
      : reply;
  return data !== null && typeof data === 'object' && !Array.isArray(data) ? (data as Prefs) : {};
}

/**
 * The front end's start-up: restore the last page, load the preferences
 * (their reply also seeds the query cache, so a page that reads "app.prefs"
 * needs no second call) and tell the program the window is ready once they
 * are in the store. Returns the function that undoes the store subscription.
 */
export function startApp(client: QueryClient, store: Store = useUiStore, readyDelayMs = 60): () => void {
  const last = readLocal('zorq.page');
  if (isPageId(last)) store.getState().navigate(last);

  let timer: ReturnType<typeof setTimeout> | undefined;
  const whenPrefs = (prefs: Prefs | null) => {
    if (prefs === null || readySent || timer !== undefined) return;
    timer = setTimeout(() => {
      if (readySent) return;
      readySent = true;
      void notifyAppReady();
    }, readyDelayMs);
  };
  const unsubscribe = store.subscribe((s) => whenPrefs(s.prefs));
  whenPrefs(store.getState().prefs);

  client
    .fetchQuery({ queryKey: queryKeyOf('app.prefs'), queryFn: () => fetchQuery('app.prefs'), staleTime: STALE_MS })
    .then(
      (reply) => store.getState().setPrefs(prefsOf(reply)),
      () => store.getState().setPrefs({}),
    );

  return unsubscribe;
}

/** Runs the start-up once when the shell mounts. */
export function useAppStartup(): void {
  const client = useQueryClient();
  useEffect(() => startApp(client), [client]);
}

/** Test hook: forget that "app_ready" was sent. */
export function resetStartupForTests(): void {
  readySent = false;
}

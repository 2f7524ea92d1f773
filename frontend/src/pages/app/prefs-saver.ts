// Every preference control saves on change through this one call.
import { runQuery } from '@/lib/bridge';
import { replyData } from '@/lib/query';
import { useUiStore } from '@/lib/store';
import type { Prefs } from '@/lib/types';
import { notify } from '@/shared/notify';

/** Saves the changed fields; the store takes the saved whole, so the shell applies it at once. */
export async function savePrefs(partial: Partial<Prefs>): Promise<boolean> {
  try {
    const reply = await runQuery('app.save_prefs', { prefs: partial });
    const saved = replyData(reply);
    if (saved !== null && typeof saved === 'object') useUiStore.getState().setPrefs(saved as Prefs);
    notify.success('Preferences saved', undefined, { duration: 2500 });
    return true;
  } catch (e) {
    // The store keeps the earlier prefs, so the control springs back.
    notify.error(e, 'Preferences not saved');
    return false;
  }
}

/** Reads the prefs again after a change made behind the store's back (import, reset). */
export function reloadPrefs(): void {
  runQuery('app.prefs')
    .then((reply) => {
      const p = replyData(reply);
      if (p !== null && typeof p === 'object') useUiStore.getState().setPrefs(p as Prefs);
    })
    .catch(() => undefined);
}

// Toasts for the outcome of a call that saves the program's own records.
import { runQuery } from '@/lib/bridge';
import { toAppError } from '@/lib/errors';
import type { QueryArgs, QueryName } from '@/lib/queries';
import { useUiStore, type ToastInput } from '@/lib/store';
import { textOf } from '@/lib/text';

type Extra = Omit<ToastInput, 'title' | 'body' | 'variant'>;

function add(variant: ToastInput['variant'], title: string, body?: string, extra: Extra = {}): string {
  return useUiStore.getState().toast({ ...extra, variant, title, body });
}

export const notify = {
  success: (title: string, body?: string, extra?: Extra) => add('success', title, body, extra),
  info: (title: string, body?: string, extra?: Extra) => add('info', title, body, extra),
  warning: (title: string, body?: string, extra?: Extra) => add('warning', title, body, extra),
  error(error: unknown, title = 'Something went wrong'): string {
    const e = error !== null && typeof error === 'object' ? toAppError(error) : null;
    const message = e ? e.message : textOf(error);
    const body = e?.recovery ? `${message}\nHow to fix: ${e.recovery}` : message;
    return add('error', title, body, { duration: 9000 });
  },
};

export interface RunWithToastSettings {
  success?: string;
  successBody?: string | ((reply: unknown) => string);
  error?: string;
}

/**
 * Runs a saving query; the outcome is a toast. Never throws: a failure
 * shows the error toast (with its recovery hint) and gives null.
 */
export async function runQueryWithToast<N extends QueryName>(
  name: N,
  args: QueryArgs<N> | null = null,
  settings: RunWithToastSettings = {},
): Promise<unknown> {
  try {
    const reply = await runQuery(name, args);
    if (settings.success) {
      let body: string | undefined;
      try {
        body = typeof settings.successBody === 'function' ? settings.successBody(reply) : settings.successBody;
      } catch {
        body = undefined;
      }
      notify.success(settings.success, body);
    }
    return reply;
  } catch (e) {
    notify.error(e, settings.error ?? 'Could not save changes');
    return null;
  }
}

import { memberOf } from '@/lib/text';

/** Whether the first-run data asks for the dialog. */
export function shouldShowFirstRun(data: unknown): boolean {
  if (data === null || typeof data !== 'object') return false;
  const crash = memberOf(data, 'previous_crash');
  return memberOf(data, 'first_run') === true || (crash !== null && crash !== undefined);
}

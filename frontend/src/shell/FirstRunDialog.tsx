import * as React from 'react';
import { CircleCheck, TriangleAlert } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { isDesktop, runQuery } from '@/lib/bridge';
import { replyData } from '@/lib/query';
import { useUiStore } from '@/lib/store';
import { listOf, memberOf, textOf } from '@/lib/text';
import type { Prefs } from '@/lib/types';
import { shouldShowFirstRun } from './first-run';

function CheckRow({ good, children }: { good: boolean; children: React.ReactNode }) {
  return (
    <li className="flex items-start gap-2.5 text-[13px]">
      {good ? (
        <CircleCheck aria-label="OK" className="mt-0.5 size-4 shrink-0 text-success" />
      ) : (
        <TriangleAlert aria-label="Attention" className="mt-0.5 size-4 shrink-0 text-warning" />
      )}
      <span className="min-w-0 break-words">{children}</span>
    </li>
  );
}


export function FirstRunDialog() {
  const setPrefs = useUiStore((s) => s.setPrefs);
  const [data, setData] = React.useState<unknown>(null);
  const [open, setOpen] = React.useState(false);

  React.useEffect(() => {
    if (!isDesktop()) return;
    let live = true;
    runQuery('app.first_run').then(
      (reply) => {
        const d = replyData(reply);
        if (!live) return;
        setData(d);
        setOpen(shouldShowFirstRun(d));
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  const close = () => {
    setOpen(false);
    runQuery('app.save_prefs', { prefs: { first_run_done: true } }).then(
      (reply) => {
        const p = replyData(reply);
        if (p !== null && typeof p === 'object' && !Array.isArray(p)) setPrefs(p as Prefs);
      },
      () => {},
    );
  };

  if (!open) return null;
  const firstRun = memberOf(data, 'first_run') === true;
  const os = memberOf(data, 'os');
  const missing = listOf(memberOf(data, 'missing'));
  const crashTs = textOf(memberOf(memberOf(data, 'previous_crash'), 'ts'));
  return (
    <Dialog open onOpenChange={(o) => !o && close()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{firstRun ? 'Welcome to Zerlap Orvan' : 'Recovered from an unexpected shutdown'}</DialogTitle>
          <DialogDescription>
            {firstRun
              ? 'Here is what was detected on this computer. Features that need missing tools are marked as unavailable instead of showing fake data.'
              : `The previous session ended unexpectedly (${crashTs}). Settings were preserved; a crash report was saved under App Settings → Diagnostics.`}
          </DialogDescription>
        </DialogHeader>
        {firstRun && (
          <div className="flex flex-col gap-3">
            <ul className="flex flex-col gap-2">
              <CheckRow good={memberOf(os, 'supported') === true}>
                {textOf(memberOf(os, 'pretty'))} — {textOf(memberOf(os, 'message'))}
              </CheckRow>
              <CheckRow good={memberOf(data, 'journal_access') === true}>
                {memberOf(data, 'journal_access') === true
                  ? 'System logs readable'
                  : 'System logs need the adm group'}
              </CheckRow>
              <CheckRow good={memberOf(data, 'admin') === true}>
                {memberOf(data, 'admin') === true
                  ? 'Your account can authorise administrator operations'
                  : 'Your account is not an administrator; system changes will be unavailable'}
              </CheckRow>
            </ul>
            {missing.length > 0 && (
              <div>
                <p className="text-[13px] font-medium">Optional tools not installed ({missing.length}):</p>
                <ul
                  aria-label="Optional tools not installed"
                  // A list that scrolls on its own takes focus, so the keyboard can scroll it.
                  // eslint-disable-next-line jsx-a11y/no-noninteractive-tabindex
                  tabIndex={0}
                  className="mt-1.5 max-h-[10rem] list-disc overflow-y-auto pl-5 text-[12.5px]"
                >
                  {missing.map((m, i) => (
                    <li key={i} className="break-words">
                      {textOf(memberOf(m, 'name'))} — {listOf(memberOf(m, 'features')).length > 0
                        ? listOf(memberOf(m, 'features')).map(textOf).join(', ')
                        : textOf(memberOf(m, 'features'))}{' '}
                      <code className="font-mono text-[11.5px]">{textOf(memberOf(m, 'install'))}</code>
                    </li>
                  ))}
                </ul>
              </div>
            )}
            <p className="text-[12.5px] text-muted-foreground">
              The app runs as your user. It asks for administrator authentication (PolicyKit) only for specific operations,
              after showing exactly what will change.
            </p>
          </div>
        )}
        <DialogFooter>
          <Button onClick={close}>Continue</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

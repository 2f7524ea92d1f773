// The parts of the shell that only a user's action opens: each loads with its
// first opening, not with every start, and stays mounted after it (so that it
// can close with its animation and open again at once).
import * as React from 'react';
import { isDesktop, runQuery } from '@/lib/bridge';
import { useConfirmStore } from '@/lib/confirm';
import { replyData } from '@/lib/query';
import { useUiStore } from '@/lib/store';
import { wantsNativeMenu } from '@/help/native-menu';
import { shouldShowFirstRun } from './first-run';

function lazyPart(load: () => Promise<React.ComponentType>, useOpen: () => boolean): React.FC {
  const Part = React.lazy(() => load().then((c) => ({ default: c })));
  return function LazyPart() {
    const open = useOpen();
    const [wanted, setWanted] = React.useState(open);
    if (open && !wanted) setWanted(true);
    return wanted ? (
      <React.Suspense fallback={null}>
        <Part />
      </React.Suspense>
    ) : null;
  };
}

export const LazyActionDialog = lazyPart(
  () => import('./ActionDialog').then((m) => m.ActionDialog),
  () => useUiStore((s) => s.pendingAction !== null),
);
export const LazyTaskDrawer = lazyPart(
  () => import('./TaskDrawer').then((m) => m.TaskDrawer),
  () => useUiStore((s) => s.taskDrawer),
);
export const LazyConfirmDialog = lazyPart(
  () => import('./ConfirmDialog').then((m) => m.ConfirmDialog),
  () => useConfirmStore((s) => s.shown !== null),
);
export const LazyMobileNav = lazyPart(
  () => import('./MobileNav').then((m) => m.MobileNav),
  () => useUiStore((s) => s.mobileNav),
);
const LazyPalette = lazyPart(
  () => import('./CommandPalette').then((m) => m.CommandPalette),
  () => useUiStore((s) => s.palette),
);

/** The command palette, with Ctrl+K (Cmd+K) toggling it from anywhere, also while typing. */
export function LazyCommandPalette() {
  React.useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && (e.key === 'k' || e.key === 'K')) {
        e.preventDefault();
        const s = useUiStore.getState();
        s.setPalette(!s.palette);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  return <LazyPalette />;
}

const FirstRun = React.lazy(() => import('./FirstRunDialog').then((m) => ({ default: m.FirstRunDialog })));

/**
 * The welcome (or recovery) dialog, loaded only when the first-run reply
 * asks for it: a returning user's start does not load dialogs.
 */
export function LazyFirstRunDialog() {
  const [wanted, setWanted] = React.useState(false);
  React.useEffect(() => {
    if (!isDesktop()) return;
    let live = true;
    runQuery('app.first_run').then(
      (reply) => {
        if (live && shouldShowFirstRun(replyData(reply))) setWanted(true);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return wanted ? (
    <React.Suspense fallback={null}>
      <FirstRun />
    </React.Suspense>
  ) : null;
}

const Help = React.lazy(() => import('./HelpCard').then((m) => ({ default: m.HelpCard })));

/**
 * The help card of a right click, loaded once the window is idle after the
 * start. A right click before the card listens (before the load, or while
 * its code is still on the way) loads it at once and is handed to it again
 * when it is there.
 */
export function LazyHelpCard() {
  const [wanted, setWanted] = React.useState(false);
  const [early, setEarly] = React.useState<{ target: Element; x: number; y: number } | null>(null);
  // Set once the card listens: a click then, a replayed one too, is its own.
  const listensRef = React.useRef(false);
  React.useEffect(() => {
    const load = () => setWanted(true);
    const idle = window.requestIdleCallback?.(load, { timeout: 3000 });
    const timer = idle === undefined ? window.setTimeout(load, 1000) : undefined;
    const onContextMenu = (e: MouseEvent) => {
      if (listensRef.current) return;
      const target = e.target instanceof Element ? e.target : e.target instanceof Node ? e.target.parentElement : null;
      if (!target || wantsNativeMenu(target, window.getSelection()?.toString() ?? '')) return;
      e.preventDefault();
      setEarly({ target, x: e.clientX, y: e.clientY });
      load();
    };
    document.addEventListener('contextmenu', onContextMenu);
    return () => {
      if (idle !== undefined) window.cancelIdleCallback?.(idle);
      if (timer !== undefined) window.clearTimeout(timer);
      document.removeEventListener('contextmenu', onContextMenu);
    };
  }, []);
  return wanted ? (
    <React.Suspense fallback={null}>
      <Help />
      <Listening toRef={listensRef} />
      {early && <Replay {...early} done={() => setEarly(null)} />}
    </React.Suspense>
  ) : null;
}

/** Marks the card as listening (its effects run before this one's). */
function Listening({ toRef }: { toRef: { current: boolean } }) {
  React.useEffect(() => {
    toRef.current = true;
  }, [toRef]);
  return null;
}

/** Hands an early right click to the help card, once the card listens (its effects run before this one's). */
function Replay({ target, x, y, done }: { target: Element; x: number; y: number; done: () => void }) {
  React.useEffect(() => {
    target.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: x, clientY: y }));
    done();
  }, [target, x, y, done]);
  return null;
}

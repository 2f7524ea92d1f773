import * as React from 'react';
import { useIsFetching } from '@tanstack/react-query';
import { PageFrame } from '@/components/page-frame';
import { LoadingBlock, Spinner } from '@/components/ui/spinner';
import { isDesktop, runQuery } from '@/lib/bridge';
import { watchDialogs } from '@/lib/covered';
import { EventBridge } from '@/lib/events';
import { setLanguage } from '@/lib/i18n';
import { PAGE_MODULES } from '@/lib/page-modules';
import type { PageId } from '@/lib/pages';
import { replyData } from '@/lib/query';
import { useAppStartup } from '@/lib/startup';
import { useUiStore } from '@/lib/store';
import { pageShown } from '@/lib/memory';
import { finiteOrNull } from '@/lib/text';
import type { Prefs } from '@/lib/types';
import { Header, type Theme } from './Header';
import { LazyActionDialog, LazyCommandPalette, LazyConfirmDialog, LazyFirstRunDialog, LazyHelpCard, LazyTaskDrawer } from './lazy';
import { Sidebar } from './Sidebar';
import { ToastStack } from './ToastStack';

export const OVERLAY_MIN_MS = 350;
export const OVERLAY_MAX_MS = 2500;

/** The theme the preferences ask for; "system" and nothing follow the system's scheme at this moment. */
export function themeOf(prefs: Prefs, systemDark: boolean): Theme {
  if (prefs.theme === 'light' || prefs.theme === 'dark') return prefs.theme;
  return systemDark ? 'dark' : 'light';
}

function systemPrefersDark(): boolean {
  try {
    return window.matchMedia('(prefers-color-scheme: dark)').matches;
  } catch {
    return false;
  }
}

export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): void {
  root.classList.toggle('dark', theme === 'dark');
}

/** Puts the appearance preferences other than the theme on the document. */
export function applyAppearance(prefs: Prefs, root: HTMLElement = document.documentElement): void {
  root.classList.toggle('reduce-motion', prefs.reduce_motion === true);
  root.classList.toggle('high-contrast', prefs.high_contrast === true);
  const scale = finiteOrNull(prefs.font_scale);
  root.style.setProperty('--font-scale', String(scale && scale > 0 ? scale : 1));
  const language = typeof prefs.language === 'string' && prefs.language ? prefs.language : 'en';
  root.lang = language;
  setLanguage(language);
}

// One lazy component per page module, made once: a module once loaded is kept.
const LAZY_PAGES: Partial<Record<PageId, React.LazyExoticComponent<React.ComponentType>>> = Object.fromEntries(
  Object.entries(PAGE_MODULES).map(([id, load]) => [id, React.lazy(load)]),
);

function PageContent({ page }: { page: PageId }) {
  // A page without a module shows the Dashboard's, and nothing while that is missing too.
  const Page = LAZY_PAGES[page] ?? LAZY_PAGES.dashboard;
  if (!Page) return null;
  return (
    <React.Suspense fallback={<LoadingBlock label="Loading module…" />}>
      <Page />
    </React.Suspense>
  );
}

/** Covers the content while a page switches: at least 350 ms, at most 2.5 s, gone once nothing fetches. */
function PageSwitchOverlay() {
  const fetching = useIsFetching() > 0;
  const [minPassed, setMinPassed] = React.useState(false);
  const [maxPassed, setMaxPassed] = React.useState(false);
  React.useEffect(() => {
    const a = setTimeout(() => setMinPassed(true), OVERLAY_MIN_MS);
    const b = setTimeout(() => setMaxPassed(true), OVERLAY_MAX_MS);
    return () => {
      clearTimeout(a);
      clearTimeout(b);
    };
  }, []);
  if (maxPassed || (minPassed && !fetching)) return null;
  return (
    <div
      role="status"
      aria-label="Loading page"
      className="absolute inset-0 z-20 flex items-center justify-center gap-2.5 bg-background/70 text-[13px] text-muted-foreground"
    >
      <Spinner size={22} label="Loading" />
      Loading…
    </div>
  );
}

function FetchingBar() {
  const fetching = useIsFetching() > 0;
  return (
    // Contained, as the header: its bar coming and going lays out this strip alone, not the window.
    <div aria-hidden className="relative h-0.5 shrink-0 overflow-hidden [contain:strict]">
      {fetching && <div className="absolute inset-y-0 left-0 w-1/3 animate-indeterminate bg-primary" />}
    </div>
  );
}

function PreviewStrip() {
  return (
    <div className="shrink-0 border-b border-warning/30 bg-warning/10 px-6 py-1.5 text-[12px] text-warning">
      Preview mode — this is the web UI only. Run <code className="font-mono">make run</code> to use the desktop app
      with system access.
    </div>
  );
}

/** The frame of the main window: sidebar, header, the current page and the overlays. */
export function AppShell() {
  useAppStartup();
  React.useEffect(() => watchDialogs(), []);
  const prefs = useUiStore((s) => s.prefs);
  const setPrefs = useUiStore((s) => s.setPrefs);
  const page = useUiStore((s) => s.page);
  // The toggle's choice holds until the preferences change (its save, or any other).
  const [chosen, setChosen] = React.useState<{ over: Prefs | null; theme: Theme } | null>(null);
  // "system" follows the scheme the system reports when the preferences arrive or change.
  const fromPrefs = React.useMemo<Theme>(() => (prefs ? themeOf(prefs, systemPrefersDark()) : 'light'), [prefs]);
  const theme = chosen && chosen.over === prefs ? chosen.theme : fromPrefs;

  React.useEffect(() => {
    if (prefs) applyAppearance(prefs);
  }, [prefs]);
  React.useEffect(() => pageShown(), [page]);
  React.useEffect(() => {
    // Before the preferences arrive no class is set.
    if (prefs || chosen) applyTheme(theme);
  }, [theme, prefs, chosen]);

  const setTheme = React.useCallback(
    (next: Theme) => {
      setChosen({ over: useUiStore.getState().prefs, theme: next });
      runQuery('app.save_prefs', { prefs: { theme: next } }).then(
        (reply) => {
          const saved = replyData(reply);
          if (saved !== null && typeof saved === 'object' && !Array.isArray(saved)) setPrefs(saved as Prefs);
        },
        () => {},
      );
    },
    [setPrefs],
  );

  const desktop = isDesktop();

  return (
    <div className="flex h-screen overflow-hidden bg-background text-foreground">
      <EventBridge />
      {/* Placed by offsets, not by the flow: a hidden box placed by the flow is laid out
          again with the page each time a live figure changes, and its repaint in the
          corner made WebKit paint the whole window on every sample. */}
      <a
        href="#main"
        onClick={(e) => {
          e.preventDefault();
          document.getElementById('main')?.focus();
        }}
        className="sr-only left-0 top-0 z-[90] rounded-full bg-primary px-4 py-2 text-primary-foreground focus:not-sr-only focus:fixed focus:left-3 focus:top-3"
      >
        Skip to content
      </a>
      <Sidebar />
      <div className="flex min-w-0 flex-1 flex-col">
        <Header theme={theme} setTheme={setTheme} />
        {!desktop && <PreviewStrip />}
        <FetchingBar />
        <div className="relative min-h-0 flex-1">
          <PageSwitchOverlay key={page} />
          <main id="main" tabIndex={-1} className="h-full overflow-y-auto outline-none">
            <div className="mx-auto w-full max-w-[1600px] px-4 py-6 sm:px-8 sm:py-8">
              <PageFrame page={page}>
                <PageContent page={page} />
              </PageFrame>
            </div>
          </main>
        </div>
      </div>
      <LazyActionDialog />
      <LazyTaskDrawer />
      <ToastStack />
      <LazyFirstRunDialog />
      <LazyConfirmDialog />
      <LazyCommandPalette />
      <LazyHelpCard />
    </div>
  );
}

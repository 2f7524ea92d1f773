import { PageFrame } from './components/page-frame';
import { useUiStore } from './lib/store';
import { useAppStartup } from './lib/startup';

/** Root of the window until the application shell takes its place. */
export function App() {
  useAppStartup();
  const page = useUiStore((s) => s.page);
  return (
    <main className="flex min-h-screen items-center justify-center p-6">
      <PageFrame page={page}>
        <div className="surface px-8 py-6 text-center">
          <h1 className="text-[22px] font-semibold">Zerlap Orvan</h1>
        </div>
      </PageFrame>
    </main>
  );
}

import { useAppStartup } from './lib/events';

/** Root of the window until the application shell takes its place. */
export function App() {
  useAppStartup();
  return (
    <main className="flex min-h-screen items-center justify-center p-6">
      <div className="surface px-8 py-6 text-center">
        <h1 className="text-[22px] font-semibold">Zerlap Orvan</h1>
      </div>
    </main>
  );
}

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { QueryClientProvider } from '@tanstack/react-query';
import './styles/index.css';
import { createQueryClient } from './lib/query';
import { AppShell } from './shell/AppShell';

const queryClient = createQueryClient();

// Test builds only: the hook through which the real-window checks drive pages.
if (import.meta.env.MODE === 'pagetest' || import.meta.env.MODE === 'shelltest') {
  void import('./test-pages/test-hook').then((m) => m.installTestHook(queryClient));
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <AppShell />
    </QueryClientProvider>
  </StrictMode>,
);

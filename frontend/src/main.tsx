import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { QueryClientProvider } from '@tanstack/react-query';
import './styles/index.css';
import { createQueryClient } from './lib/query';
import { EventBridge } from './lib/events';
import { App } from './App';

const queryClient = createQueryClient();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <EventBridge />
      <App />
    </QueryClientProvider>
  </StrictMode>,
);

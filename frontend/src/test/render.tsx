import type * as React from 'react';
import { render } from '@testing-library/react';
import { QueryClientProvider } from '@tanstack/react-query';
import { createQueryClient } from '@/lib/query';

/** Renders inside a fresh query cache, as the shell's root does. */
export function renderWithClient(ui: React.ReactElement, client = createQueryClient()) {
  const result = render(<QueryClientProvider client={client}>{ui}</QueryClientProvider>);
  return { ...result, client };
}

export const flush = () => new Promise((r) => setTimeout(r, 0));

import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, render, screen } from '@testing-library/react';
import { Dialog as DialogPrimitive } from 'radix-ui';
import { QueryClientProvider, focusManager } from '@tanstack/react-query';
import { installMockBridge } from '@/test/mockBridge';
import { createQueryClient, useModuleQuery } from './query';
import { watchDialogs } from './covered';

function Polled() {
  const q = useModuleQuery('system.summary', null, { live: true, refresh: 5 });
  return <p>{q.data ? 'in' : 'waiting'}</p>;
}

function Page({ open }: { open: boolean }) {
  return (
    <>
      <Polled />
      <DialogPrimitive.Root open={open}>
        <DialogPrimitive.Portal>
          <DialogPrimitive.Content aria-describedby={undefined}>
            <DialogPrimitive.Title>Run the action</DialogPrimitive.Title>
          </DialogPrimitive.Content>
        </DialogPrimitive.Portal>
      </DialogPrimitive.Root>
    </>
  );
}

describe('a page under a dialog', () => {
  afterEach(() => {
    vi.useRealTimers();
    focusManager.setFocused(undefined);
  });

  it('stops its timed refetches while the dialog is open and catches up when it closes', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const bridge = installMockBridge({ queries: { 'system.summary': { _availability: { status: 'available' }, data: { processes: 1 } } } });
    const calls = () => bridge.invoke.mock.calls.filter(([cmd, a]) => cmd === 'query' && (a as { name: string }).name === 'system.summary').length;
    const undo = watchDialogs();
    const client = createQueryClient();
    const { rerender } = render(
      <QueryClientProvider client={client}>
        <Page open={false} />
      </QueryClientProvider>,
    );
    await screen.findByText('in');
    await act(() => vi.advanceTimersByTimeAsync(5_100));
    const polling = calls();
    expect(polling).toBeGreaterThanOrEqual(2);

    rerender(
      <QueryClientProvider client={client}>
        <Page open />
      </QueryClientProvider>,
    );
    await screen.findByRole('dialog', { name: 'Run the action' });
    await act(() => vi.advanceTimersByTimeAsync(20_000));
    expect(calls()).toBe(polling);

    rerender(
      <QueryClientProvider client={client}>
        <Page open={false} />
      </QueryClientProvider>,
    );
    await act(() => vi.advanceTimersByTimeAsync(5_100));
    expect(calls()).toBeGreaterThan(polling);
    undo();
  });
});

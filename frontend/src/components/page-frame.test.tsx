import { describe, expect, it, vi } from 'vitest';
import { render, screen } from '@testing-library/react';
import { QueryClientProvider } from '@tanstack/react-query';
import { createQueryClient } from '@/lib/query';
import { installMockBridge } from '@/test/mockBridge';
import { CRASH_RECOVERY, PageFrame } from './page-frame';

let broken = true;
function Flaky() {
  if (broken) throw new TypeError("Cannot read properties of null (reading 'items')");
  return <p>page body</p>;
}

describe('PageFrame', () => {
  it('shows a crashing page as its crash panel, logs it once, and another page draws normally', async () => {
    const bridge = installMockBridge();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    broken = true;
    const frame = (page: string) => (
      <QueryClientProvider client={createQueryClient()}>
        <nav>sidebar</nav>
        <PageFrame page={page}>
          <Flaky />
        </PageFrame>
      </QueryClientProvider>
    );
    const { rerender } = render(frame('files'));
    expect(screen.getByText('sidebar')).toBeInTheDocument();
    // The styled panel loads with the crash; the plain text stands in till then.
    expect(await screen.findByText(CRASH_RECOVERY)).toBeInTheDocument();
    expect(screen.getByRole('alert')).toHaveTextContent(
      "This page crashed: Cannot read properties of null (reading 'items')",
    );
    expect(screen.getByText(CRASH_RECOVERY)).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Retry' })).toBeNull();
    const logged = bridge.invoke.mock.calls.filter(([cmd]) => cmd === 'log_ui_error');
    expect(logged).toHaveLength(1);
    expect(logged[0][1]).toMatchObject({ message: "TypeError: Cannot read properties of null (reading 'items')" });
    expect(String(logged[0][1].context).length).toBeLessThanOrEqual(500);

    broken = false;
    rerender(frame('dashboard'));
    expect(screen.getByText('page body')).toBeInTheDocument();
  });

  it('has one loading announcement however many views load', () => {
    installMockBridge();
    render(
      <QueryClientProvider client={createQueryClient()}>
        <PageFrame page="dashboard">
          <p>a</p>
        </PageFrame>
      </QueryClientProvider>,
    );
    expect(screen.getAllByRole('status')).toHaveLength(1);
  });
});

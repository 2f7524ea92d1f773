import { describe, expect, it, vi } from 'vitest';
import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { QueryClientProvider } from '@tanstack/react-query';
import { createQueryClient } from '@/lib/query';
import { installMockBridge } from '@/test/mockBridge';
import { PageFrame } from './page-frame';

let broken = true;
function Flaky() {
  if (broken) throw new TypeError("Cannot read properties of null (reading 'items')");
  return <p>page body</p>;
}

describe('PageFrame', () => {
  it('shows a failing page as an error, keeps the rest of the window and reports it', async () => {
    const bridge = installMockBridge();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    broken = true;
    render(
      <QueryClientProvider client={createQueryClient()}>
        <nav>sidebar</nav>
        <PageFrame page="storage">
          <Flaky />
        </PageFrame>
      </QueryClientProvider>,
    );
    expect(screen.getByText('sidebar')).toBeInTheDocument();
    expect(screen.getByText('This page failed to show')).toBeInTheDocument();
    expect(screen.getByText(/reading 'items'/)).toBeInTheDocument();
    expect(bridge.invoke).toHaveBeenCalledWith(
      'log_ui_error',
      expect.objectContaining({ message: "Cannot read properties of null (reading 'items')" }),
    );

    broken = false;
    await userEvent.click(screen.getByRole('button', { name: 'Retry' }));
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

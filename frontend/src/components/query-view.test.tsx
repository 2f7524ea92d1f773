import { describe, expect, it, vi } from 'vitest';
import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { AppError } from '@/lib/errors';
import { ErrorPanel, QueryView, StatusPanel } from './query-view';

describe('ErrorPanel', () => {
  it.each<[string, string]>([
    ['permission_denied', 'permission_required'],
    ['permission_required', 'permission_required'],
    ['missing_dependency', 'missing_dependency'],
    ['not_available', 'unsupported'],
    ['command_failed', 'error'],
    ['internal', 'error'],
  ])('shows code %s in the %s style under its own message', (code, status) => {
    render(<ErrorPanel error={new AppError('Access to /dev/sda was refused', code)} />);
    const panel = screen.getByText('Access to /dev/sda was refused').closest('[data-status]');
    expect(panel).toHaveAttribute('data-status', status);
    expect(panel).toHaveAttribute('role', status === 'error' ? 'alert' : 'status');
  });

  it('shows the detail, the recovery hint and a Retry', async () => {
    const onRetry = vi.fn();
    render(<ErrorPanel error={new AppError('', 'timeout', 'line 1\nline 2', 'Try again later')} onRetry={onRetry} />);
    expect(screen.getByText('Error')).toBeInTheDocument();
    expect(screen.getByText(/line 1/).tagName).toBe('PRE');
    expect(screen.getByText('How to fix:').tagName).toBe('B');
    expect(screen.getByText(/Try again later/)).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(onRetry).toHaveBeenCalledOnce();
  });
});

describe('StatusPanel', () => {
  it('takes the partial row for an unknown status and keeps a given title', () => {
    render(
      <>
        <StatusPanel status="weird">why</StatusPanel>
        <StatusPanel status="constructor">how</StatusPanel>
        <StatusPanel status="missing_dependency" title="Install smartmontools" />
      </>,
    );
    for (const panel of screen.getAllByText('Partially available')) {
      expect(panel.closest('[data-status]')).toHaveAttribute('data-status', 'partial');
    }
    expect(screen.getAllByText('Partially available')).toHaveLength(2);
    expect(screen.getByText('Install smartmontools')).toBeInTheDocument();
    expect(screen.queryByText('Missing dependency')).not.toBeInTheDocument();
  });
});

describe('QueryView over a reply that is not "available"', () => {
  const q = (data: unknown, availability: Record<string, string> | null) =>
    ({ isLoading: false, isError: false, error: null, data, availability, refetch: vi.fn() }) as unknown as Parameters<typeof QueryView>[0]['q'];

  it.each<[string, unknown, Record<string, string> | null, string | null, string | null, string | null]>([
    // name, data, availability, panel title, panel body, empty text shown
    ['a refused filter is the panel’s title', null, { status: 'unsupported', reason: 'Invalid unit' }, 'Invalid unit', null, null],
    ['a refused search keeps its reason as the title over []', [], { status: 'unsupported', reason: 'Enter at least 2 characters' }, 'Enter at least 2 characters', null, null],
    ['a process that ended', null, { status: 'unsupported', reason: 'Process no longer exists' }, 'Process no longer exists', null, null],
    ['a missing feature keeps the general title', null, { status: 'unsupported', reason: 'snapd not reachable: refused' }, 'Not available on this system', 'snapd not reachable: refused', null],
    ['[] without the tool is no finding', [], { status: 'missing_dependency', reason: 'flatpak is not installed' }, 'Missing dependency', 'flatpak is not installed', null],
    ['[] of a partial answer is no finding either', [], { status: 'partial', reason: 'Only your own logs are visible.' }, 'Partially available', 'Only your own logs are visible.', null],
    ['an available [] shows the empty text', [], { status: 'available' }, null, null, 'All snaps are up to date.'],
  ])('%s', (_name, data, availability, title, body, emptyShown) => {
    render(
      <QueryView q={q(data, availability)} emptyText="All snaps are up to date.">
        {() => <p>rows</p>}
      </QueryView>,
    );
    const panel = document.querySelector('[data-status]');
    if (title === null) expect(panel).toBeNull();
    else {
      expect(panel?.querySelector('.font-medium')?.textContent).toBe(title);
      if (body) expect(panel).toHaveTextContent(body);
    }
    if (emptyShown) expect(screen.getByText(emptyShown)).toBeInTheDocument();
    else expect(screen.queryByText('All snaps are up to date.')).not.toBeInTheDocument();
    expect(screen.queryByText('rows')).not.toBeInTheDocument();
  });

  it('rows of a partial answer show under its reason', () => {
    render(
      <QueryView q={q([1], { status: 'partial', reason: 'Stopped at the entry budget' })}>{(d) => <p>{`rows ${(d as number[]).length}`}</p>}</QueryView>,
    );
    expect(screen.getByText('Stopped at the entry budget')).toBeInTheDocument();
    expect(screen.getByText('rows 1')).toBeInTheDocument();
  });
});

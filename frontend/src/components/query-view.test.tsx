import { describe, expect, it, vi } from 'vitest';
import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { AppError } from '@/lib/errors';
import { ErrorPanel, StatusPanel } from './query-view';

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

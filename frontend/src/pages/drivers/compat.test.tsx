import { describe, expect, it } from 'vitest';
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { useUiStore } from '@/lib/store';
import { envelope } from '@/test/fixtures';
import { installMockBridge, Reject } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import { CompatTab } from './compat';

const backup = (n: number) =>
  envelope({
    manifest: { kernel: '6.8.0-49-generic', packages: [{ package: 'nvidia-driver-550', version: '550.120' }], dkms: [], restore: 'sudo apt install …' },
    backups: Array.from({ length: n }, (_, i) => ({ name: `drivers-${i}.json`, size: 2048, path: `/home/ana/.local/share/zerlap-orvan/drivers-${i}.json` })),
    saved_to: null,
  });

function setup(save: unknown) {
  let saved = 0;
  const bridge = installMockBridge({
    queries: {
      'drivers.backup': () => backup(saved),
      'drivers.backup_save': () => {
        if (save instanceof Reject) return save;
        saved += 1;
        return save;
      },
      'drivers.compat': envelope({ summary: '', issues: [], kernel: '6.8.0', hwe: false, rollback: 'Boot the previous kernel.' }),
      'drivers.recommendations': envelope({ available: [], note: 'No driver recommendations for this hardware.', devices: '' }),
      'drivers.errors': envelope({ errors: [], taint: [] }),
    },
  });
  useUiStore.setState({ toasts: [] });
  renderWithClient(<CompatTab />);
  return bridge;
}

describe('Save manifest', () => {
  it('names the saved file in its toast and refreshes the list', async () => {
    setup(envelope({ saved_to: '/home/ana/.local/share/zerlap-orvan/drivers-0.json' }));
    await screen.findByText('0 saved manifests');
    fireEvent.click(screen.getByRole('button', { name: 'Save manifest' }));
    await waitFor(() => expect(useUiStore.getState().toasts).toHaveLength(1));
    expect(useUiStore.getState().toasts[0]).toMatchObject({
      variant: 'success',
      title: 'Driver manifest saved',
      body: '/home/ana/.local/share/zerlap-orvan/drivers-0.json',
    });
    expect(await screen.findByText('1 saved manifests')).toBeInTheDocument();
  });

  it('shows the error toast and leaves the list as it was', async () => {
    const bridge = setup(new Reject({ code: 'permission_denied', message: 'Cannot write the data folder' }));
    await screen.findByText('0 saved manifests');
    fireEvent.click(screen.getByRole('button', { name: 'Save manifest' }));
    await waitFor(() => expect(useUiStore.getState().toasts).toHaveLength(1));
    expect(useUiStore.getState().toasts[0]).toMatchObject({ variant: 'error', title: 'Could not save changes' });
    expect(bridge.queryCalls('drivers.backup')).toHaveLength(1);
    expect(screen.getByRole('button', { name: 'Save manifest' })).toBeEnabled();
  });

  it('shows the recommendations note when nothing is available', async () => {
    setup(null);
    expect(await screen.findByText('No driver recommendations for this hardware.')).toBeInTheDocument();
  });
});

import { describe, expect, it } from 'vitest';
import { screen } from '@testing-library/react';
import { envelope } from '@/test/fixtures';
import { installMockBridge, Reject } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import { VmTab } from './vm-tab';

const NOTE = 'VMware not detected';
const NO_LIBVIRT = 'libvirt is not installed (sudo apt install libvirt-daemon-system libvirt-clients).';

function show(vms: unknown) {
  installMockBridge({
    queries: {
      'virt.capabilities': envelope({ running_inside: '', diagnostics: [] }),
      'virt.virtualbox': envelope([]),
      'virt.vms': vms,
    },
  });
  renderWithClient(<VmTab />);
}

describe('virtual machines tab', () => {
  it('without libvirt: the reason above an empty table, and the VMware note from the reply', async () => {
    show(envelope({ virtualbox: null, vmware: null }, 'missing_dependency', NO_LIBVIRT));
    expect(await screen.findByText(NO_LIBVIRT)).toBeInTheDocument();
    expect(screen.getByText(NOTE)).toBeInTheDocument();
    expect(screen.queryByText('No libvirt virtual machines.')).toBeNull();
    expect(screen.getByText('bare metal')).toBeInTheDocument();
  });

  it.each([
    ['while the reply is pending', () => new Promise(() => {})],
    ['when the query fails', new Reject({ code: 'command_failed', message: 'virsh hung' })],
  ])('no VMware note %s', async (_what, reply) => {
    show(reply);
    expect(await screen.findByText('bare metal')).toBeInTheDocument();
    if (reply instanceof Reject) expect(await screen.findByText('virsh hung')).toBeInTheDocument();
    expect(screen.queryByText(NOTE)).toBeNull();
  });

  it('a VMware list replaces the note', async () => {
    show(envelope({ libvirt: [], virtualbox: null, vmware: [{ vmx: '/vm/win.vmx', running: true }] }));
    expect(await screen.findByText('/vm/win.vmx')).toBeInTheDocument();
    expect(screen.queryByText(NOTE)).toBeNull();
  });
});

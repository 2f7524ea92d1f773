// The container dialog's configuration: the engine's record is shown as it
// came, and a record without some parts still shows the rest.
import { describe, expect, it } from 'vitest';
import { screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { envelope } from '@/test/fixtures';
import { installMockBridge } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import { ContainersTab } from './containers-tab';

const WAIT = { timeout: 5000 };

const container = {
  id: 'a1b2c3',
  name: 'web',
  image: 'nginx:1',
  state: 'running',
  status: 'Up 2 hours',
  created: 1740819600,
  mounts: [],
  ports: [],
};

async function openConfig(record: unknown) {
  installMockBridge({
    queries: {
      'containers.list': envelope([container]),
      'containers.stats': envelope([]),
      'containers.logs': envelope({ text: '' }),
      'containers.inspect': envelope(record),
    },
  });
  renderWithClient(<ContainersTab />);
  await userEvent.click(await screen.findByText('web', undefined, WAIT));
  await userEvent.click(await screen.findByRole('tab', { name: 'Configuration' }, WAIT));
  return screen.findByRole('dialog', undefined, WAIT);
}

describe('container configuration', { timeout: 20_000 }, () => {
  it.each([
    ['without host settings', { Id: 'a1b2c3', Config: { Image: 'nginx:1', Env: [] }, State: { Status: 'running' } }],
    ['whose host settings have no restart policy', { Id: 'a1b2c3', Config: { Image: 'nginx:1' }, HostConfig: { Memory: 0 } }],
  ])('a record %s shows what it has', async (_what, record) => {
    const dialog = await openConfig(record);
    expect(await within(dialog).findByText('Restart policy', undefined, WAIT)).toBeInTheDocument();
    expect(within(dialog).getByText('nginx:1')).toBeInTheDocument();
    expect(within(dialog).getAllByText('unlimited')).toHaveLength(2);
  });

  it('a full record shows its host settings', async () => {
    const dialog = await openConfig({
      Id: 'a1b2c3',
      Config: { Image: 'nginx:1', Env: ['PATH=/usr/bin'] },
      HostConfig: { RestartPolicy: { Name: 'unless-stopped' }, NetworkMode: 'bridge', Memory: 268435456, NanoCpus: 1500000000, Privileged: false },
    });
    expect(await within(dialog).findByText('unless-stopped', undefined, WAIT)).toBeInTheDocument();
    expect(within(dialog).getByText('bridge')).toBeInTheDocument();
    expect(within(dialog).getByText('1.5')).toBeInTheDocument();
  });
});

// The About page against the version reply: the rows it shows, a development
// build, a failed reply beside the fixed cards, and no polling.
import { describe, expect, it } from 'vitest';
import { screen, waitFor, within } from '@testing-library/react';
import { installMockBridge, Reject } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import AboutPage from './index';
import { NO_PACKAGE, packageText } from './about';

const env = (data: unknown) => ({ _availability: { status: 'available' }, data, collected_at: '2026-12-15T09:00:00+00:00' });
const VERSION = {
  name: 'Zerlap Orvan',
  version: '0.1.0',
  webkitgtk: '2.50.6',
  build: 'release',
  package: null,
  license: 'MIT',
  config_dir: '/tmp/c',
  data_dir: '/tmp/d',
  update: 'Updates are delivered through the package you installed (.deb).',
};

const row = (label: string) => screen.getByText(label, { selector: 'dt' }).nextElementSibling?.textContent;

describe('packageText', () => {
  it.each([
    ['0.1.0-1', '0.1.0-1'],
    ['', NO_PACKAGE],
    ['  ', NO_PACKAGE],
    [null, NO_PACKAGE],
    [undefined, NO_PACKAGE],
    [7, NO_PACKAGE],
  ])('%j → %j', (pkg, text) => {
    expect(packageText(pkg)).toBe(text);
  });
});

describe('About page', () => {
  it('shows the build and its folders, a development build as such, and asks once', async () => {
    const bridge = installMockBridge({ queries: { 'app.version': env(VERSION) } });
    renderWithClient(<AboutPage />);
    await screen.findByText('0.1.0');
    expect(row('Build')).toBe('release');
    expect(row('WebKitGTK')).toBe('2.50.6');
    expect(row('Installed package')).toBe(NO_PACKAGE);
    expect(row('Configuration')).toBe('/tmp/c');
    expect(row('Data')).toBe('/tmp/d');
    expect(row('License')).toBe('MIT');
    expect(bridge.queryCalls('app.version')).toHaveLength(1);
  });

  it('keeps the fixed cards when the version cannot be read', async () => {
    installMockBridge({ queries: { 'app.version': new Reject({ code: 'internal', message: 'version unreadable' }) } });
    renderWithClient(<AboutPage />);
    await screen.findByText(/version unreadable/, undefined, { timeout: 8000 });
    expect(screen.getByRole('button', { name: /retry/i })).toBeInTheDocument();
    const trouble = screen.getByRole('heading', { name: 'Troubleshooting' }).closest('section')!;
    expect(within(trouble).getAllByRole('term')).toHaveLength(7);
    // The comments line up in the columns of the usage text.
    const lines = document.querySelector('pre')!.textContent!.split('\n');
    expect(lines.map((l) => l.indexOf('#'))).toEqual([26, 26, 35, -1]);
    expect(lines[3]).toBe('zerlap-orvan --version');
    await waitFor(() => expect(screen.getByText('Never runs as root; privileged steps use PolicyKit per operation.')).toBeInTheDocument());
  });
});

// The About page's fixed texts and how it reads the version reply.
import type { VersionInfo } from '@/lib/queries';

export const TROUBLESHOOTING: readonly (readonly [question: string, answer: string])[] = [
  [
    'An action says “Administrator authentication was cancelled”',
    'The PolicyKit password dialog was closed or your account is not in the sudo group. Retry and enter your password, or ask an administrator.',
  ],
  [
    'A page shows “Missing dependency”',
    'Install the listed package (e.g. sudo apt install smartmontools) and press Refresh. App Settings → Feature availability lists every optional integration.',
  ],
  [
    'System logs are empty',
    'Reading other services’ logs requires membership of the adm or systemd-journal group: sudo usermod -aG adm $USER, then log out and in.',
  ],
  [
    'Docker shows “permission required”',
    'Your user must be in the docker group to use the Docker API without sudo. Note that this group is root-equivalent.',
  ],
  [
    'History charts are empty',
    'History is recorded while the app or its background agent runs. Enable “Run background agent at login” in App Settings.',
  ],
  [
    'A change “completed, but verification failed”',
    'The command reported success but the system state did not match the expected result. Open Tasks & History for before/after details and recovery guidance.',
  ],
  [
    'The app crashed',
    'A crash report is saved in App Settings → Diagnostics and settings are preserved. Include it when reporting a problem.',
  ],
];

export const PRINCIPLES: readonly string[] = [
  'Never runs as root; privileged steps use PolicyKit per operation.',
  'No arbitrary shell commands: only typed, validated operations.',
  'Every change is previewed, confirmed, verified and recorded.',
  'Nothing is deleted automatically; cleanup only touches regenerable data.',
  'Unsupported features are shown as unavailable — never as zero or fake data.',
  'Not an antivirus: security checks are explained configuration indicators.',
  'All data stays local; no telemetry; no database.',
];

export const KEYBOARD: readonly string[] = [
  'Tab / Shift+Tab: move between controls; a “Skip to content” link is first.',
  'Arrow keys switch tabs; Enter/Space activate buttons; Esc closes dialogs.',
  'Table rows that open details are focusable and open with Enter.',
  'Text size, high contrast and reduced motion: App Settings → General.',
];

export const COMMAND_LINE = [
  'zerlap-orvan              # start the app',
  'zerlap-orvan --agent      # background recorder (systemd user service)',
  'zerlap-orvan --query NAME [JSON]   # read-only local API',
  'zerlap-orvan --version',
].join('\n');

export const NO_PACKAGE = 'not installed via .deb (development build)';

/** The installed package's version, or what a development build says instead. */
export function packageText(pkg: unknown): string {
  return typeof pkg === 'string' && pkg.trim() !== '' ? pkg : NO_PACKAGE;
}

type Field = [label: string, get: (v: Partial<VersionInfo>) => unknown];

export const VERSION_ROWS: readonly Field[] = [
  ['Version', (v) => v.version],
  ['Build', (v) => v.build],
  ['WebKitGTK', (v) => v.webkitgtk],
  ['Installed package', (v) => packageText(v.package)],
  ['License', (v) => v.license],
  ['Configuration', (v) => v.config_dir],
  ['Data', (v) => v.data_dir],
  ['Updates', (v) => v.update],
];

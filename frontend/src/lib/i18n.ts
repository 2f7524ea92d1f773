const en: Record<string, string> = {
  'nav.dashboard': 'Dashboard',
  'nav.storage': 'Storage',
  'nav.software': 'Software',
  'nav.updates': 'Updates',
  'nav.hardware': 'Hardware',
  'nav.performance': 'Performance',
  'nav.services': 'Startup & Services',
  'nav.security': 'Security & Privacy',
  'nav.network': 'Network',
  'nav.backup': 'Backup & Recovery',
  'nav.files': 'Files',
  'nav.cleanup': 'Cleanup',
  'nav.power': 'Power & Battery',
  'nav.drivers': 'Drivers & Firmware',
  'nav.logs': 'Logs & Diagnostics',
  'nav.users': 'Users & Groups',
  'nav.devtools': 'Developer Toolkit',
  'nav.virtualization': 'Containers & VMs',
  'nav.peripherals': 'Devices & Peripherals',
  'nav.automation': 'Automation',
  'nav.settings': 'System Settings',
  'nav.reports': 'Reports',
  'nav.alerts': 'Alerts',
  'nav.app': 'App Settings',
  'nav.tasks': 'Tasks & History',
  'nav.registry': 'Feature Registry',
  'nav.about': 'About & Help',
  'state.loading': 'Loading…',
  'state.empty': 'Nothing to show',
  'state.unsupported': 'Not available on this system',
  'state.permission': 'Administrator access required',
  'state.missing': 'Missing dependency',
  'state.error': 'Something went wrong',
  'action.refresh': 'Refresh',
  'action.cancel': 'Cancel',
  'action.confirm': 'Confirm',
};

const dictionary: Record<string, Record<string, string>> = { en };

export const languages: readonly string[] = Object.keys(dictionary);

let current = 'en';

export function getLanguage(): string {
  return current;
}

export function setLanguage(code: string): void {
  current = Object.prototype.hasOwnProperty.call(dictionary, code) ? code : 'en';
}

const lookup = (lang: string, key: string): string | undefined =>
  Object.prototype.hasOwnProperty.call(dictionary[lang] ?? {}, key) ? dictionary[lang][key] : undefined;

export function translate(key: string, fallback?: string): string {
  return lookup(current, key) ?? lookup('en', key) ?? fallback ?? key;
}

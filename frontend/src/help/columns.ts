// What a column means on its page, where the word alone would open the card
// of another page's topic ("State" of a network interface is not a service's
// state). Keyed by the column's label, or "Tab › Label" where only one tab's
// table means it so.
import type { PageId } from '@/lib/pages';

export const COLUMNS: Partial<Record<PageId, Readonly<Record<string, string>>>> = {
  alerts: {
    Category: 'What the alert is about: CPU, memory, disk, temperature, security, updates, services or backups.',
  },
  backup: {
    'Free at destination': 'Space left on the drive or share the job writes to. A backup larger than this fails part-way.',
  },
  devtools: {
    'Toolchains › Active': 'Whether this version is the one your shell runs now (first on the PATH or chosen by its version manager).',
    'Environment & PATH › Masked': 'Whether an earlier folder on the PATH holds a program of the same name, so this one never runs.',
    'Git & SSH › Key': 'The SSH key file, or the Git setting’s name.',
  },
  drivers: {
    'Active driver': 'The kernel driver that runs the device now. Empty means no driver has claimed it.',
    'Available modules': 'The kernel modules that could drive the device.',
    'Firmware › Available': 'The newest firmware version the vendor offers for the device through LVFS.',
    'Firmware › State': 'What fwupd reports about the device’s firmware: up to date, update pending or failed.',
    'Kernel modules › Used by': 'The other modules that depend on this one; it cannot be unloaded while they are loaded.',
  },
  files: {
    Available: 'Whether this way of recovering files can be used on this computer.',
  },
  hardware: {
    State: 'The device’s state as the kernel reports it.',
    'CPU › Vulnerability': 'A known processor flaw (Spectre, Meltdown and others) and whether the kernel works around it.',
    'GPU & displays › Temp': 'The graphics processor’s temperature.',
    'Sensors › Temperature': 'The sensor’s current reading.',
    'Sensors › High': 'The reading above which the chip counts as hot.',
    'Sensors › Critical': 'The reading at which the hardware protects itself by slowing down or shutting off.',
  },
  logs: {
    'Repair history › Repair': 'The repair action that ran (fixing packages, restarting a service, checking a file system), as its preview named it.',
  },
  network: {
    'Interfaces & routes › State': 'Whether the interface is up and has a link (a cable in, or a Wi-Fi network joined).',
    'Interfaces & routes › Destination': 'The network the route leads to; “default” is every address no other route covers.',
    'Interfaces & routes › Metric': 'The route’s cost: where two routes reach the same network, the lower metric is used.',
    'Saved connections › Active': 'Whether the connection profile is in use now.',
    'VPN & proxy › Active': 'Whether the VPN is connected now.',
    'Wi-Fi › Network': 'The Wi-Fi network’s name (SSID).',
    'Wi-Fi › Security': 'How the Wi-Fi network is protected (WPA2, WPA3, or open with none).',
    State: 'The connection’s TCP state (ESTABLISHED, LISTEN, TIME-WAIT …).',
  },
  performance: {
    State: 'What the process is doing: running, sleeping, waiting on the disk (D), stopped or a zombie.',
  },
  peripherals: {
    'Audio › State': 'Whether the sound device is playing, idle or suspended.',
    'Printers › State': 'Whether the printer is idle, printing or stopped.',
    State: 'Whether the device is switched on.',
    'Bluetooth › Battery': 'The Bluetooth device’s own battery charge, as it reports it.',
    'Bluetooth › Signal': 'How strongly the Bluetooth device is heard (RSSI, in dBm: closer to 0 is stronger).',
  },
  security: {
    'System protection › Days left': 'Days until the certificate expires. Renew it before it reaches 0, or connections that use it fail.',
    'System protection › Mode': 'Who may read, write or run the file, as its permission bits (0600: only the owner reads and writes).',
    State: 'The connection’s TCP state (ESTABLISHED, LISTEN, TIME-WAIT …).',
    'SSH › Key': 'The SSH key file.',
  },
  services: {
    'Processes › State': 'What the process is doing: running, sleeping, waiting on the disk (D), stopped or a zombie.',
    'Scheduled tasks › Enabled': 'Whether the timer or cron job is switched on, so it will run at its next time.',
    'Startup apps › Enabled': 'Whether the app starts when you log in to the desktop.',
    'Startup apps › State': 'Whether the user service is running now.',
  },
  settings: {
    'Package sources › Enabled': 'Whether apt reads this package source; a disabled one stays in the file but is skipped.',
    'systemd, swap & mounts › Used': 'How much of the swap area holds memory moved out of RAM now.',
    'systemd, swap & mounts › Priority': 'Which swap area is filled first: the higher priority first.',
  },
  software: {
    Category: 'The application’s menu category, as its desktop file names it (Office, Graphics, Development …).',
    'Repositories › URI': 'The web address apt downloads the source’s packages from.',
    'Repositories › Enabled': 'Whether apt reads this package source; a disabled one stays in the file but is skipped.',
    'Repositories › Key': 'The signing key apt checks the source’s packages against (its Signed-By file).',
  },
  storage: {
    Category: 'The kind of files the space goes to (documents, media, caches …).',
  },
  users: {
    'Groups › Group': 'The group’s name. Members of a group share its access to files and devices.',
    'Sessions & logins › State': 'Whether the login session is active (in front), online (in the background) or closing.',
  },
  virtualization: {
    'Health › Health check': 'The command the container runs to test itself, and what it last said.',
    'Images › Used by containers': 'The containers made from the image. An image in use cannot be removed.',
    'Networks › Network': 'The container network’s name.',
    'Networks › Gateway': 'The address containers on this network send other traffic to.',
    'Volumes › Used by': 'The containers that mount the volume.',
  },
  app: {
    'Local API › Key': 'The start of the API key, enough to tell keys apart; the rest is never shown again.',
  },
};

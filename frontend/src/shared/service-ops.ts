// The buttons a service row offers, by its state. Several tabs share the set.

export type ServiceOp = 'restart' | 'stop' | 'start' | 'disable' | 'enable' | 'unmask' | 'reset_failed';

export interface ServiceButtonSpec {
  label: string;
  op: ServiceOp;
  disabled: boolean;
  title?: string;
}

export interface ServiceState {
  active?: unknown;
  enabled?: unknown;
  protection?: unknown;
}

export const PROTECTED_TITLE = 'Critical service — protected';

/** In this order: restart/stop or start, then the boot-time switch, then the reset. */
export function serviceButtons(row: ServiceState): ServiceButtonSpec[] {
  const critical = row.protection === 'critical';
  const out: ServiceButtonSpec[] = [];
  if (row.active === 'active') {
    out.push({ label: 'Restart', op: 'restart', disabled: false });
    out.push(
      critical
        ? { label: 'Stop', op: 'stop', disabled: true, title: PROTECTED_TITLE }
        : { label: 'Stop', op: 'stop', disabled: false },
    );
  } else {
    out.push({ label: 'Start', op: 'start', disabled: false });
  }
  if (row.enabled === 'enabled') out.push({ label: 'Disable', op: 'disable', disabled: critical });
  else if (row.enabled === 'disabled') out.push({ label: 'Enable', op: 'enable', disabled: false });
  else if (row.enabled === 'masked') out.push({ label: 'Unmask', op: 'unmask', disabled: false });
  if (row.active === 'failed') out.push({ label: 'Reset failed', op: 'reset_failed', disabled: false });
  return out;
}

// The buttons of one container by its state, shared by the Docker and
// Podman tables.
export type ContainerOp = 'restart' | 'stop' | 'pause' | 'unpause' | 'start' | 'remove';

export interface ContainerButton {
  label: string;
  op: ContainerOp;
  danger?: boolean;
}

export function containerButtons(state: unknown): ContainerButton[] {
  if (state === 'running') {
    return [
      { label: 'Restart', op: 'restart' },
      { label: 'Stop', op: 'stop' },
      { label: 'Pause', op: 'pause' },
    ];
  }
  if (state === 'paused') return [{ label: 'Resume', op: 'unpause' }];
  return [
    { label: 'Start', op: 'start' },
    { label: 'Remove', op: 'remove', danger: true },
  ];
}

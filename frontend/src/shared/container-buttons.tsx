import { ActionButton } from '@/components/action-button';
import { containerButtons } from './container-actions';

export interface ContainerButtonsProps {
  /** The action kind: "docker" or "podman". */
  engine: 'docker' | 'podman';
  id: string;
  state: unknown;
  invalidate?: string[];
}

/** The row actions of a container: what its state allows, each through the action dialog. */
export function ContainerButtons({ engine, id, state, invalidate }: ContainerButtonsProps) {
  return (
    <>
      {containerButtons(state).map((b) => (
        <ActionButton
          key={b.op}
          variant={b.danger ? 'danger' : 'outline'}
          action={{ kind: engine, id, op: b.op }}
          invalidate={invalidate}
        >
          {b.label}
        </ActionButton>
      ))}
    </>
  );
}

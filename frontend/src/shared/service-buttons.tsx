import type * as React from 'react';
import { Play, RotateCw, Square } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { serviceButtons, type ServiceOp, type ServiceState } from './service-ops';

const ICONS: Partial<Record<ServiceOp, React.ReactNode>> = {
  restart: <RotateCw aria-hidden />,
  stop: <Square aria-hidden />,
  start: <Play aria-hidden />,
};

/** The service buttons of one row; each previews a "service" action. */
export function ServiceButtons({ row }: { row: ServiceState & { unit?: unknown; user?: unknown } }) {
  const unit = typeof row.unit === 'string' ? row.unit : '';
  return (
    <>
      {serviceButtons(row).map((b) => {
        const button = (
          <ActionButton
            key={b.op}
            action={{ kind: 'service', unit, user: row.user === true, op: b.op }}
            icon={ICONS[b.op]}
            disabled={b.disabled}
            title={b.title}
          >
            {b.label}
          </ActionButton>
        );
        // A disabled button takes no pointer events: its wrapper shows the hover text.
        return b.title ? (
          <span key={b.op} title={b.title} className="inline-flex">
            {button}
          </span>
        ) : (
          button
        );
      })}
    </>
  );
}

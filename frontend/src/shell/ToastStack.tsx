import * as React from 'react';
import { CircleCheck, CircleX, Info, TriangleAlert, X, type LucideIcon } from 'lucide-react';
import { toastDuration, useUiStore, type Toast } from '@/lib/store';
import { textOf } from '@/lib/text';
import { cn } from '@/lib/utils';

interface Look {
  icon: LucideIcon;
  iconClass: string;
  barClass: string;
}

const LOOKS: Record<string, Look> = {
  success: { icon: CircleCheck, iconClass: 'text-success', barClass: 'bg-success' },
  error: { icon: CircleX, iconClass: 'text-destructive', barClass: 'bg-destructive' },
  warning: { icon: TriangleAlert, iconClass: 'text-warning', barClass: 'bg-warning' },
  info: { icon: Info, iconClass: 'text-[#005A9C] dark:text-[#A0E0EF]', barClass: 'bg-[#60C1E5]' },
};

export function lookOf(variant: unknown): Look {
  return typeof variant === 'string' && Object.hasOwn(LOOKS, variant) ? LOOKS[variant] : LOOKS.info;
}

/**
 * The countdown of one toast: a timer of the remaining time that pauses
 * while the pointer rests on the toast and resumes with what was left.
 */
function useCountdown(id: string, duration: number, paused: boolean) {
  const dismiss = useUiStore((s) => s.dismiss);
  const remaining = React.useRef(duration);
  React.useEffect(() => {
    if (paused) return;
    const started = Date.now();
    const timer = setTimeout(() => dismiss(id), Math.max(0, remaining.current));
    return () => {
      clearTimeout(timer);
      remaining.current -= Date.now() - started;
    };
  }, [id, paused, dismiss]);
}

function ToastCard({ toast }: { toast: Toast }) {
  const dismiss = useUiStore((s) => s.dismiss);
  const [hovered, setHovered] = React.useState(false);
  // The record is outside input too (event payloads end up here): fall back rather than fail.
  const duration = toastDuration(toast.variant, toast.duration);
  useCountdown(toast.id, duration, hovered);
  const look = lookOf(toast.variant);
  const Icon = look.icon;
  const title = textOf(toast.title);
  const body = textOf(toast.body);
  const action = toast.action && typeof toast.action.onClick === 'function' ? toast.action : undefined;
  return (
    <div
      role={toast.variant === 'error' ? 'alert' : 'status'}
      onPointerEnter={() => setHovered(true)}
      onPointerLeave={() => setHovered(false)}
      className="pointer-events-auto relative animate-in overflow-hidden rounded-2xl border border-border bg-card text-card-foreground shadow-pill"
    >
      <div className="flex items-start gap-3 py-3.5 pl-4 pr-11">
        <Icon aria-hidden className={cn('mt-0.5 size-[18px] shrink-0', look.iconClass)} />
        <div className="min-w-0 flex-1">
          <div className="break-words text-[13.5px] font-semibold">{title}</div>
          {body && <div className="mt-0.5 whitespace-pre-line break-words text-[12.5px] text-muted-foreground">{body}</div>}
          {action && (
            <button
              type="button"
              className="mt-1.5 rounded-md text-[12.5px] font-semibold text-primary-ink hover:underline"
              onClick={() => {
                action.onClick();
                dismiss(toast.id);
              }}
            >
              {textOf(action.label)}
            </button>
          )}
        </div>
      </div>
      <button
        type="button"
        aria-label="Dismiss notification"
        onClick={() => dismiss(toast.id)}
        className="absolute right-2.5 top-2.5 inline-flex size-7 items-center justify-center rounded-full text-muted-foreground hover:bg-accent hover:text-foreground"
      >
        <X aria-hidden className="size-3.5" />
      </button>
      <span
        aria-hidden
        data-life-bar=""
        className={cn('absolute inset-x-0 bottom-0 h-[3px] origin-left', look.barClass)}
        style={{
          animation: `toast-life ${duration}ms linear forwards`,
          animationPlayState: hovered ? 'paused' : 'running',
        }}
      />
    </div>
  );
}

export function ToastStack() {
  const toasts = useUiStore((s) => s.toasts);
  return (
    <div
      aria-live="polite"
      className="pointer-events-none fixed inset-x-0 bottom-0 z-[80] flex flex-col gap-2 p-3 sm:inset-x-auto sm:right-0 sm:w-[380px] sm:p-5"
    >
      {toasts.map((t) => (
        <ToastCard key={t.id} toast={t} />
      ))}
    </div>
  );
}

import * as React from 'react';
import { Ban, Info, KeyRound, PackageX, RefreshCw, TriangleAlert, type LucideIcon } from 'lucide-react';
import type { AppError } from '@/lib/errors';
import type { ModuleQueryResult } from '@/lib/query';
import { memberOf, textOrUndefined } from '@/lib/text';
import { cn } from '@/lib/utils';
import { Button } from './ui/button';
import { EmptyState } from './ui/empty-state';
import { LoadingBlock } from './ui/spinner';

interface PanelStyle {
  icon: LucideIcon;
  box: string;
  icon_: string;
  title: string;
}

const PANEL: Record<string, PanelStyle> = {
  partial: { icon: Info, box: 'border-primary/30 bg-primary/5', icon_: 'text-primary-ink', title: 'Partially available' },
  permission_required: {
    icon: KeyRound,
    box: 'border-warning/35 bg-warning/8',
    icon_: 'text-warning',
    title: 'Administrator access required',
  },
  missing_dependency: { icon: PackageX, box: 'border-warning/35 bg-warning/8', icon_: 'text-warning', title: 'Missing dependency' },
  unsupported: { icon: Ban, box: 'border-border bg-muted', icon_: 'text-muted-foreground', title: 'Not available on this system' },
  error: { icon: TriangleAlert, box: 'border-destructive/35 bg-destructive/6', icon_: 'text-destructive', title: 'Error' },
};

export interface StatusPanelProps {
  status?: string;
  title?: React.ReactNode;
  children?: React.ReactNode;
  action?: React.ReactNode;
  className?: string;
}

export function StatusPanel({ status = 'partial', title, children, action, className }: StatusPanelProps) {
  // Statuses come from replies: only the table's own rows count.
  const known = Object.hasOwn(PANEL, status) ? status : 'partial';
  const style = PANEL[known];
  const Icon = style.icon;
  return (
    <div
      role={known === 'error' ? 'alert' : 'status'}
      data-status={known}
      className={cn('flex items-start gap-3 rounded-2xl border px-4 py-3 text-[13px]', style.box, className)}
    >
      <Icon className={cn('mt-0.5 size-4 shrink-0', style.icon_)} aria-hidden />
      <div className="min-w-0 flex-1">
        <div className="font-medium">{title || style.title}</div>
        {children !== undefined && children !== null && children !== '' && (
          <div className="mt-0.5 whitespace-pre-line break-words text-muted-foreground">{children}</div>
        )}
      </div>
      {action && <div className="shrink-0">{action}</div>}
    </div>
  );
}

export function panelStatusForCode(code: string | undefined): string {
  switch (code) {
    case 'permission_required':
    case 'permission_denied':
      return 'permission_required';
    case 'missing_dependency':
      return 'missing_dependency';
    case 'not_available':
      return 'unsupported';
    default:
      return 'error';
  }
}

export interface ErrorPanelProps {
  error: Pick<AppError, 'message'> & Partial<Pick<AppError, 'code' | 'detail' | 'recovery'>>;
  onRetry?: () => void;
  className?: string;
}

export function ErrorPanel({ error, onRetry, className }: ErrorPanelProps) {
  const hasBody = !!error.detail || !!error.recovery;
  return (
    <StatusPanel
      status={panelStatusForCode(error.code)}
      title={error.message || undefined}
      className={className}
      action={
        onRetry && (
          <Button variant="outline" size="sm" onClick={onRetry}>
            <RefreshCw aria-hidden />
            Retry
          </Button>
        )
      }
    >
      {hasBody ? (
        <div className="flex flex-col gap-2">
          {error.detail && (
            <pre className="max-h-40 overflow-auto whitespace-pre-wrap break-words text-xs">{error.detail}</pre>
          )}
          {error.recovery && (
            <p>
              <b>How to fix:</b> {error.recovery}
            </p>
          )}
        </div>
      ) : undefined}
    </StatusPanel>
  );
}

const UNAVAILABLE = new Set(['unsupported', 'missing_dependency', 'permission_required']);

// Replies that refuse what was asked rather than lack a feature: the reason
// itself is the panel's title, since "Not available on this system" would
// blame the machine for a typing error or a process that has ended.
const REFUSALS: RegExp[] = [
  /^Invalid (unit|priority|since date|until date)$/,
  /^Search too long$/,
  /^Enter at least \d+ characters$/,
  /^Unknown source$/,
  /^Process no longer exists$/,
];

export function isRefusal(reason: string | undefined): boolean {
  return !!reason && REFUSALS.some((r) => r.test(reason));
}

export interface QueryViewProps<T> {
  q: ModuleQueryResult<T>;
  // Null data never reaches these two: it counts as empty.
  children: (data: NonNullable<T>) => React.ReactNode;
  empty?: (data: NonNullable<T>) => boolean;
  emptyText?: string;
  skeleton?: number;
}

// Null or absent data is empty before any predicate sees it: a disabled
// query has no data, and an envelope may carry null.
function isEmpty<T>(data: T | null | undefined, empty?: (data: NonNullable<T>) => boolean): boolean {
  if (data === null || data === undefined) return true;
  if (empty) return empty(data as NonNullable<T>);
  return Array.isArray(data) && data.length === 0;
}

function isBlank(data: unknown): boolean {
  if (Array.isArray(data)) return data.length === 0;
  return data !== null && typeof data === 'object' && Object.keys(data).length === 0;
}

export function QueryView<T>({ q, children, empty, emptyText = 'Nothing to show here.', skeleton = 3 }: QueryViewProps<T>) {
  if (q.isLoading) {
    return (
      <section aria-label="Loading" className="surface">
        <LoadingBlock label={skeleton > 3 ? 'Loading data…' : 'Loading…'} />
      </section>
    );
  }
  if (q.isError && q.error) {
    return <ErrorPanel error={q.error} onRetry={() => void q.refetch()} />;
  }
  // The availability comes from the reply: read as text whatever it holds.
  const status = textOrUndefined(memberOf(q.availability, 'status'));
  const reason = textOrUndefined(memberOf(q.availability, 'reason'));
  // An unavailable or partial reply with nothing in it ([] and {} count as
  // nothing) shows only its reason: the page's empty text ("All snaps are up
  // to date") would claim what nobody checked.
  const noData = q.data === null || q.data === undefined || isEmpty(q.data, empty) || isBlank(q.data);
  if (status && status !== 'available' && noData && (UNAVAILABLE.has(status) || reason)) {
    if (isRefusal(reason)) return <StatusPanel status={status} title={reason} />;
    return <StatusPanel status={status}>{reason}</StatusPanel>;
  }
  return (
    <div className="flex flex-col gap-3">
      {status && status !== 'available' && reason &&
        (isRefusal(reason) ? <StatusPanel status={status} title={reason} /> : <StatusPanel status={status}>{reason}</StatusPanel>)}
      {isEmpty(q.data, empty) ? <EmptyState compact title={emptyText} /> : children(q.data as NonNullable<T>)}
    </div>
  );
}

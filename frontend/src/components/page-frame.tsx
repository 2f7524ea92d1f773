import * as React from 'react';
import { useIsFetching } from '@tanstack/react-query';
import { logUiError } from '@/lib/bridge';
import { AppError } from '@/lib/errors';
import { textOf } from '@/lib/text';
import { ErrorPanel } from './query-view';

interface BoundaryProps {
  page: string;
  children: React.ReactNode;
}

interface BoundaryState {
  error: unknown;
  failed: boolean;
}

export const CRASH_RECOVERY = 'The error was logged. Switch pages or reload (Ctrl+R); other modules keep working.';

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : textOf(error);
}

/**
 * Keeps one failing page (or a page module that fails to load) from taking
 * the window down: the page's place shows the crash, it is logged once, and
 * choosing another page starts afresh.
 */
export class PageErrorBoundary extends React.Component<BoundaryProps, BoundaryState> {
  state: BoundaryState = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): BoundaryState {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, info: React.ErrorInfo): void {
    void logUiError(textOf(error instanceof Error ? String(error) : error), (info.componentStack ?? '').slice(0, 500));
  }

  componentDidUpdate(prev: BoundaryProps): void {
    if (prev.page !== this.props.page && this.state.failed) this.setState({ error: null, failed: false });
  }

  render(): React.ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="p-2">
        <ErrorPanel
          error={new AppError(`This page crashed: ${messageOf(this.state.error)}`, 'internal', undefined, CRASH_RECOVERY)}
        />
      </div>
    );
  }
}

/** The one loading announcement of a page, for assistive technology. */
export function LoadingAnnouncer() {
  const fetching = useIsFetching() > 0;
  return (
    <div role="status" aria-live="polite" className="sr-only">
      {fetching ? 'Loading…' : ''}
    </div>
  );
}

/** What every page sits in: its error boundary and its loading announcement. */
export function PageFrame({ page, children }: BoundaryProps) {
  return (
    <>
      <LoadingAnnouncer />
      <PageErrorBoundary page={page}>{children}</PageErrorBoundary>
    </>
  );
}

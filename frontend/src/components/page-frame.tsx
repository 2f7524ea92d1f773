import * as React from 'react';
import { useIsFetching } from '@tanstack/react-query';
import { logUiError } from '@/lib/bridge';
import { AppError } from '@/lib/errors';
import { textOf } from '@/lib/text';

// The styled crash panel comes with the first page that shows a reply (or
// with the crash): a start does not load it. Till then, or if it cannot
// load, the crash shows as plain text.
const ErrorPanel = React.lazy(() => import('./query-view').then((m) => ({ default: m.ErrorPanel })));

class PlainOnError extends React.Component<{ text: string; children: React.ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  render(): React.ReactNode {
    const plain = (
      <p role="alert" className="text-[13px]">
        {this.props.text}
      </p>
    );
    return this.state.failed ? plain : <React.Suspense fallback={plain}>{this.props.children}</React.Suspense>;
  }
}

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
    const message = `This page crashed: ${messageOf(this.state.error)}`;
    return (
      <div className="p-2">
        <PlainOnError text={`${message} ${CRASH_RECOVERY}`}>
          <ErrorPanel error={new AppError(message, 'internal', undefined, CRASH_RECOVERY)} />
        </PlainOnError>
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

import * as React from 'react';
import { useIsFetching } from '@tanstack/react-query';
import { logUiError } from '@/lib/bridge';
import { AppError } from '@/lib/errors';
import { ErrorPanel } from './query-view';

interface BoundaryProps {
  page: string;
  children: React.ReactNode;
}

interface BoundaryState {
  error: Error | null;
}

/** Keeps one failing view from blanking the window: the page shows the error instead. */
export class PageBoundary extends React.Component<BoundaryProps, BoundaryState> {
  state: BoundaryState = { error: null };

  static getDerivedStateFromError(error: unknown): BoundaryState {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: React.ErrorInfo): void {
    const message = error instanceof Error ? error.message : String(error);
    void logUiError(message, `page ${this.props.page}${info.componentStack ?? ''}`);
  }

  componentDidUpdate(prev: BoundaryProps): void {
    // Another page starts afresh.
    if (prev.page !== this.props.page && this.state.error) this.setState({ error: null });
  }

  render(): React.ReactNode {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <ErrorPanel
        error={new AppError('This page failed to show', 'internal', error.message)}
        onRetry={() => this.setState({ error: null })}
      />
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
      <PageBoundary page={page}>{children}</PageBoundary>
    </>
  );
}

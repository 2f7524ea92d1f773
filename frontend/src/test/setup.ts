import '@testing-library/jest-dom/vitest';
import { afterEach, beforeEach, vi } from 'vitest';
import { cleanup, configure } from '@testing-library/react';
import { initialUiState, useUiStore } from '@/lib/store';

vi.mock('@/shared/chart-engine', () => import('./chartEngineMock'));

// A loaded two-core machine renders a page's first reply well after the default second.
configure({ asyncUtilTimeout: 10_000 });

// Tests of the build run in node, without a document: only the mocks apply there.
const hasDocument = typeof window !== 'undefined';

// jsdom lacks these browser facilities; the primitives and the store touch them.
class ResizeObserverStub {
  observe() {}
  unobserve() {}
  disconnect() {}
}

if (hasDocument) {
  globalThis.ResizeObserver ??= ResizeObserverStub as unknown as typeof ResizeObserver;
  window.matchMedia ??= (query: string) =>
    ({
      matches: false,
      media: query,
      onchange: null,
      addListener() {},
      removeListener() {},
      addEventListener() {},
      removeEventListener() {},
      dispatchEvent: () => false,
    }) as MediaQueryList;

  const proto = window.HTMLElement.prototype as unknown as Record<string, unknown>;
  proto.hasPointerCapture ??= () => false;
  proto.setPointerCapture ??= () => {};
  proto.releasePointerCapture ??= () => {};
  proto.scrollIntoView ??= () => {};

  beforeEach(() => {
    window.localStorage.clear();
    useUiStore.setState(initialUiState());
  });

  afterEach(() => {
    cleanup();
    delete window.__ZORQ__;
  });
}

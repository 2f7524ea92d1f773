// The one yes-or-no and notice dialog of the front end: pages ask through
// `confirmDialog` and get a promise of the answer.
import { create } from 'zustand';

export interface ConfirmRequest {
  title: string;
  body?: string;
  confirmLabel?: string;
  destructive?: boolean;
  /** A notice: only a Close button. */
  info?: boolean;
}

interface Shown extends ConfirmRequest {
  answer: (yes: boolean) => void;
}

interface ConfirmState {
  shown: Shown | null;
  open: (request: Shown) => void;
  close: () => void;
}

export const useConfirmStore = create<ConfirmState>()((set) => ({
  shown: null,
  open: (request) => set({ shown: request }),
  close: () => set({ shown: null }),
}));

/**
 * Shows the request and settles with the user's answer. A request shown
 * before is answered false first, so its caller is never left waiting.
 */
export function confirmDialog(request: string | ConfirmRequest): Promise<boolean> {
  const req: ConfirmRequest = typeof request === 'string' ? { title: request } : request;
  const earlier = useConfirmStore.getState().shown;
  return new Promise<boolean>((resolve) => {
    let settled = false;
    const answer = (yes: boolean) => {
      if (settled) return;
      settled = true;
      if (useConfirmStore.getState().shown?.answer === answer) useConfirmStore.getState().close();
      resolve(yes);
    };
    earlier?.answer(false);
    useConfirmStore.getState().open({ ...req, answer });
  });
}

export function infoDialog(title: string, body?: string): Promise<boolean> {
  return confirmDialog({ title, body, info: true });
}

// The one place that knows the shape of the object the desktop shell injects
// into the page. Everything else goes through the command bridge.

export type Unlisten = () => void;

export interface DesktopIpc {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, cb: (payload: unknown) => void): Unlisten | Promise<Unlisten>;
}

declare global {
  interface Window {
    __ZORQ__?: DesktopIpc;
  }
}

export function desktopIpc(): DesktopIpc | undefined {
  return typeof window === 'undefined' ? undefined : window.__ZORQ__;
}

export function ipcInvoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  const ipc = desktopIpc();
  if (!ipc) return Promise.reject(new Error('no desktop bridge'));
  // A synchronous throw from the shell becomes a rejection like any other.
  try {
    return Promise.resolve(ipc.invoke(cmd, args));
  } catch (e) {
    return Promise.reject(e);
  }
}

export async function ipcListen(event: string, cb: (payload: unknown) => void): Promise<Unlisten> {
  const ipc = desktopIpc();
  if (!ipc) return () => {};
  const off = await ipc.listen(event, cb);
  return typeof off === 'function' ? off : () => {};
}

// Injected by the window shell at document start into the app's own pages:
// defines window.__ZORQ__ with invoke(cmd, args), a promise that rejects with
// the error record, and listen(event, cb), which returns the function that
// stops listening. The shell delivers events through __deliver.
(() => {
  if (window.__ZORQ__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const port = handlers && handlers.zorq;
  if (!port) return;
  const listeners = new Map();
  const asError = (e) => {
    if (e && typeof e === 'object' && typeof e.message === 'string')
      return { code: typeof e.code === 'string' ? e.code : 'internal', ...e };
    return { code: 'internal', message: String(e) };
  };
  const reason = (e) => (e && e.message ? e.message : e);
  const api = {
    invoke(cmd, args) {
      let message;
      try {
        message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (e) {
        return Promise.reject(asError(reason(e)));
      }
      return port.postMessage(message).then(
        (text) => {
          const reply = JSON.parse(text);
          if (reply.ok) return reply.value;
          throw asError(reply.error);
        },
        (e) => {
          throw asError(reason(e));
        },
      );
    },
    listen(event, cb) {
      const name = String(event);
      if (typeof cb !== 'function') throw new TypeError('listen needs a function');
      let set = listeners.get(name);
      if (!set) {
        set = new Set();
        listeners.set(name, set);
      }
      set.add(cb);
      return () => {
        set.delete(cb);
      };
    },
  };
  Object.defineProperty(api, '__deliver', {
    value(event, json) {
      const set = listeners.get(event);
      if (!set || set.size === 0) return;
      let payload;
      try {
        payload = JSON.parse(json);
      } catch {
        return;
      }
      for (const cb of [...set]) {
        try {
          cb(payload);
        } catch (e) {
          console.error(e);
        }
      }
    },
  });
  Object.freeze(api);
  Object.defineProperty(window, '__ZORQ__', { value: api, writable: false, configurable: false });
})();

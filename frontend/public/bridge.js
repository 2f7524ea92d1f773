// Injected by the window shell at document start into the app's own pages:
// defines window.__ZORQ__ with invoke(cmd, args), a promise that rejects with
// the error record, and listen(event, cb), which returns the function that
// stops listening. It reaches the shell with POST requests on the app's own
// scheme: a command and its reply, and a wait for events that the shell
// answers once there are some, [[name, payload JSON], ...]; the next wait
// follows at once.
(() => {
  if (window.__ZORQ__) return;
  if (!window.location || window.location.protocol !== 'zorq:') return;
  const listeners = new Map();
  const asError = (e) => {
    if (e && typeof e === 'object' && typeof e.message === 'string')
      return { code: typeof e.code === 'string' ? e.code : 'internal', ...e };
    return { code: 'internal', message: String(e) };
  };
  const reason = (e) => (e && e.message ? e.message : e);
  const post = (path, body) =>
    window.fetch(path, { method: 'POST', body }).then((r) => {
      if (!r.ok) throw new Error(`the window answered ${r.status}`);
      return r.text();
    });
  const deliver = (event, json) => {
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
  };
  // "__frame" asks for a report once the page has painted a frame: at the
  // second animation frame the first one has been drawn and sent.
  const frame = () =>
    window.requestAnimationFrame(() => window.requestAnimationFrame(() => post('/__zorq/frame', '').catch(() => {})));
  const wait = () =>
    post('/__zorq/events', '')
      .then((text) => {
        for (const [event, json] of JSON.parse(text)) {
          if (event === '__frame') frame();
          else deliver(String(event), String(json));
        }
        wait();
      })
      // Refused or gone: no tight loop of failing requests.
      .catch(() => window.setTimeout(wait, 1000));
  const api = {
    invoke(cmd, args) {
      let message;
      try {
        message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (e) {
        return Promise.reject(asError(reason(e)));
      }
      return post('/__zorq/invoke', message).then(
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
  Object.freeze(api);
  Object.defineProperty(window, '__ZORQ__', { value: api, writable: false, configurable: false });
  wait();
})();

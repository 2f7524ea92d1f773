// A page driver for WebKitGTK, the engine the window runs, over W3C WebDriver
// (WebKitWebDriver driving MiniBrowser on a private Xvfb display). It offers
// the part of Playwright's Browser/Context/Page/Locator API the browser checks
// use, with the same locator grammar (Playwright's own selector engine, taken
// from the playwright-core package and run in the page) and the same
// auto-waiting: an action waits until its element is attached, unique,
// visible, enabled and still, and a click retries while another element
// covers it.
//
// WebDriver has no init scripts: the site's server asks `headFor(url)` for
// what to put first in each page it serves, keyed by a parameter `goto` adds.
// A session is one context with one page.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createRequire } from 'node:module';
import { createServer } from 'node:net';
import { dirname, join } from 'node:path';
import { Readable } from 'node:stream';
import { scratchHomeEnv } from './e2e-harness.mjs';

const require = createRequire(import.meta.url);
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const POLL_MS = 30;

// ---- the sources Playwright runs in its pages ----

const bundlePath = join(dirname(require.resolve('playwright-core/package.json')), 'lib', 'coreBundle.js');
const bundle = readFileSync(bundlePath, 'utf8');
function generatedSource(name) {
  const at = bundle.indexOf(`generated/${name}.ts"() {`);
  const start = bundle.indexOf("= '", at);
  if (at < 0 || start < 0) throw new Error(`playwright-core carries no ${name}`);
  const literal = bundle.slice(start + 2, bundle.indexOf('\n', start)).trim().replace(/;$/, '');
  return new Function(`return ${literal}`)();
}
const injectedSource = generatedSource('injectedScriptSource');
const clockSource = generatedSource('clockSource');
const { escapeForTextSelector, escapeForAttributeSelector } = require(bundlePath).iso;

// Runs first in every page: the selector engine, and a queue of what the page
// reports (errors, console errors, downloads, calls of exposed functions) that
// each command of the driver takes along.
function bootstrap(options) {
  const module = {};
  /* INJECTED */
  const injected = new (module.exports.InjectedScript())(globalThis, options);
  // The page's clock may be a test's: waiting goes by the browser's own.
  const raf = window.requestAnimationFrame.bind(window);
  const nativeTimeout = window.setTimeout.bind(window);
  const nativeNow = performance.now.bind(performance);
  const queue = [];
  const push = (e) => queue.push(e);
  const text = (v) => (v instanceof Error ? String(v) : typeof v === 'string' ? v : JSON.stringify(v) ?? String(v));
  window.addEventListener('error', (e) => push({ kind: 'pageerror', message: e.error ? String(e.error) : e.message }));
  window.addEventListener('unhandledrejection', (e) => push({ kind: 'pageerror', message: text(e.reason) }));
  const consoleError = console.error.bind(console);
  console.error = (...args) => {
    let line = args.map(text).join(' ');
    if (typeof args[0] === 'string' && args[0].includes('%')) {
      const rest = args.slice(1);
      line = [args[0].replace(/%[sdifoOc]/g, () => (rest.length ? text(rest.shift()) : '')), ...rest.map(text)].join(' ');
    }
    push({ kind: 'console', type: 'error', text: line });
    consoleError(...args);
  };
  // A download leaves a copy here instead of a file in the browser's folder.
  document.addEventListener(
    'click',
    (e) => {
      const a = e.target instanceof Element ? e.target.closest('a[download]') : null;
      if (!a || !/^(blob|data):/.test(a.href)) return;
      e.preventDefault();
      const name = a.download;
      fetch(a.href)
        .then((r) => r.blob())
        .then((blob) => {
          const reader = new FileReader();
          reader.onload = () => push({ kind: 'download', name, data: String(reader.result).replace(/^[^,]*,/, '') });
          reader.readAsDataURL(blob);
        });
    },
    true,
  );
  const frames = (n) => new Promise((ok) => (n <= 0 ? ok() : raf(() => frames(n - 1).then(ok))));
  const rectOf = (el) => {
    const r = el.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  };
  window.__wd = {
    injected,
    push,
    drain: () => queue.splice(0),
    all: (selector) => injected.querySelectorAll(injected.parseSelector(selector), document),
    one(selector) {
      const found = this.all(selector);
      if (found.length > 1) throw injected.strictModeViolationError(injected.parseSelector(selector), found);
      return found[0];
    },
    state: (el, state) => injected.elementState(el, state, true).matches,
    rect: rectOf,
    // Until the next press ends: a press that lands on another element than
    // `el` (the page moved after it was measured) reaches nothing and is told.
    guard(el) {
      const state = { missed: false };
      const types = ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'contextmenu', 'click'];
      const check = (e) => {
        if (!el.contains(e.target)) state.missed = true;
        if (state.missed) {
          e.preventDefault();
          e.stopImmediatePropagation();
        }
        if (e.type === 'contextmenu' || e.type === 'click') for (const t of types) window.removeEventListener(t, check, true);
      };
      for (const t of types) window.addEventListener(t, check, true);
      this.pressed = state;
    },
    // Waiting in the page, not by asking again and again over WebDriver: a
    // stream of scripts starves the page's own timers in WebKit.
    async until(probe, ms) {
      const end = nativeNow() + ms;
      for (;;) {
        const r = await probe();
        if (r.done || nativeNow() >= end) return r;
        await new Promise((ok) => nativeTimeout(ok, 20));
      }
    },
    // Why an action cannot run on the element yet, or null.
    async ready(selector, { enabled, editable }) {
      const el = this.one(selector);
      if (!el) return { wait: 'not attached' };
      if (!this.state(el, 'visible')) return { wait: 'not visible' };
      if (enabled && !this.state(el, 'enabled')) return { wait: 'not enabled' };
      if (editable && !this.state(el, 'editable')) return { wait: 'not editable' };
      if (el.scrollIntoViewIfNeeded) el.scrollIntoViewIfNeeded(true);
      else el.scrollIntoView({ block: 'center', inline: 'center' });
      const before = JSON.stringify(rectOf(el));
      // On Xvfb a frame can take seconds on a busy machine: then a tenth of a
      // second without moving counts as still (the press's guard catches one
      // that moved after all).
      await Promise.race([frames(2), new Promise((ok) => nativeTimeout(ok, 100))]);
      if (!el.isConnected) return { wait: 'not attached' };
      if (JSON.stringify(rectOf(el)) !== before) return { wait: 'not stable' };
      return { el, rect: rectOf(el) };
    },
  };
}

// ---- WebDriver over HTTP ----

function freePort() {
  return new Promise((ok, fail) => {
    const s = createServer();
    s.once('error', fail);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

async function request(base, method, path, body, timeout) {
  const res = await fetch(base + path, {
    method,
    signal: timeout ? AbortSignal.timeout(timeout) : undefined,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const reply = await res.json().catch(() => ({ value: null }));
  if (!res.ok) {
    const v = reply.value ?? {};
    const err = new Error(`${v.error ?? res.status}: ${v.message ?? ''}`);
    err.code = v.error;
    throw err;
  }
  return reply.value;
}

function defaultMiniBrowser() {
  if (process.env.MINIBROWSER_PATH) return process.env.MINIBROWSER_PATH;
  for (const dir of readdirSync('/usr/lib', { withFileTypes: true })) {
    const path = join('/usr/lib', dir.name, 'webkit2gtk-4.1', 'MiniBrowser');
    if (dir.isDirectory() && existsSync(path)) return path;
  }
  return '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
}

// The key names of Playwright's `press` as WebDriver key codes.
const KEYS = {
  Enter: '\uE007', Escape: '\uE00C', Tab: '\uE004', Backspace: '\uE003', Delete: '\uE017', Space: ' ',
  ArrowDown: '\uE015', ArrowUp: '\uE013', ArrowLeft: '\uE012', ArrowRight: '\uE014',
  Home: '\uE011', End: '\uE010', PageUp: '\uE00E', PageDown: '\uE00F', Insert: '\uE016',
  Shift: '\uE008', Control: '\uE009', Alt: '\uE00A', Meta: '\uE03D', ControlOrMeta: '\uE009',
  F1: '\uE031', F2: '\uE032', F3: '\uE033', F4: '\uE034', F5: '\uE035', F6: '\uE036',
  F7: '\uE037', F8: '\uE038', F9: '\uE039', F10: '\uE03A', F11: '\uE03B', F12: '\uE03C',
};
const keyCode = (name) => KEYS[name] ?? (name.length === 1 ? name : (() => { throw new Error(`unknown key ${name}`); })());
function chord(combo) {
  const parts = combo.split('+');
  // "Control++" presses "+".
  const keys = combo.endsWith('++') ? [...parts.slice(0, -2), '+'] : parts;
  const codes = keys.map(keyCode);
  return [...codes.map((value) => ({ type: 'keyDown', value })), ...[...codes].reverse().map((value) => ({ type: 'keyUp', value }))];
}
const BUTTONS = { left: 0, middle: 1, right: 2 };

let nextToken = 0;
const contexts = new Map();

/** What the site's server puts first in the <head> of a page it serves at `url` (a request's path and query). */
export function headFor(url) {
  const token = new URL(url, 'http://x').searchParams.get('__wd');
  const context = token == null ? undefined : contexts.get(token);
  if (!context) return '';
  const scripts = [context.bootstrap, ...context.initScripts];
  return scripts.map((s) => `<script>${s.replace(/<\/script/gi, '<\\/script')}</script>`).join('');
}

const source = (fn, arg) => (typeof fn === 'function' ? `(${fn})(${arg === undefined ? '' : JSON.stringify(arg)});` : String(fn));

/** Starts Xvfb and WebKitWebDriver; `newContext` opens a MiniBrowser. */
export async function launch({ driverPath = process.env.WEBKIT_DRIVER_PATH ?? 'WebKitWebDriver', browserPath = defaultMiniBrowser() } = {}) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1200x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const display = await new Promise((ok, fail) => {
    let out = '';
    xvfb.once('error', fail);
    xvfb.once('exit', (code) => fail(new Error(`Xvfb ended (${code})`)));
    xvfb.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) ok(`:${out.trim()}`);
    });
  });
  const drivers = new Set();
  // Ends what it started even when the run is interrupted.
  const homes = new Set();
  const stop = () => {
    for (const driver of drivers) driver.kill();
    xvfb.kill();
    for (const home of homes) {
      try {
        rmSync(home, { recursive: true, force: true, maxRetries: 3 });
      } catch {
        // a browser still writing its cache as it ends
      }
    }
    homes.clear();
  };
  process.once('exit', stop);
  for (const signal of ['SIGINT', 'SIGTERM']) {
    process.once(signal, () => {
      stop();
      process.exit(130);
    });
  }
  // A browser for each context, as fresh as Playwright's: one that served a
  // context before keeps what the pointer did (a right click there leaves
  // Tab's focus rings off in the next page).
  async function session(userAgent) {
    const args = ['--automation', '--enable-smooth-scrolling=false', '--enable-media-stream=true', '--enable-mock-capture-devices=true'];
    if (userAgent) args.push(`--user-agent=${userAgent}`);
    // A driver keeps one session; each has a home of its own, so nothing lands in the real one.
    const home = mkdtempSync(join(tmpdir(), 'zorq-webkit-'));
    homes.add(home);
    const { base, driver } = await startDriver(driverPath, display, home);
    drivers.add(driver);
    driver.once('exit', () => drivers.delete(driver));
    const { sessionId } = await request(base, 'POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: browserPath, args }, unhandledPromptBehavior: 'dismiss' } },
    }, 60_000); // a browser that cannot start (no display) leaves the driver waiting for ever
    const url = `${base}/session/${sessionId}`;
    // A clock that runs minutes of timers takes longer than WebDriver's 30 s for a script.
    await request(url, 'POST', '/timeouts', { script: 300_000 });
    return { url, driver, chrome: { width: 0, height: 0 } };
  }
  const browser = {
    async newContext({ viewport = { width: 1280, height: 720 }, userAgent = '' } = {}) {
      const s = await session(userAgent);
      const context = new Context(s, () => s.driver.kill());
      await context.page.setViewportSize(viewport);
      return context;
    },
    async close() {
      stop();
    },
  };
  return browser;
}

async function startDriver(driverPath, display, home) {
  const port = await freePort();
  const env = scratchHomeEnv(home, { DISPLAY: display });
  delete env.WAYLAND_DISPLAY;
  const driver = spawn(driverPath, [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'inherit'] });
  const gone = new Promise((_, fail) => {
    driver.once('error', fail);
    driver.once('exit', (code) => fail(new Error(`${driverPath} ended (${code})`)));
  });
  gone.catch(() => undefined);
  const base = `http://127.0.0.1:${port}`;
  for (const deadline = Date.now() + 10_000; ; ) {
    const up = await Promise.race([request(base, 'GET', '/status').then(() => true, () => false), gone]);
    if (up) return { base, driver };
    if (Date.now() > deadline) {
      driver.kill();
      throw new Error(`${driverPath} does not answer on port ${port}`);
    }
    await new Promise((ok) => setTimeout(ok, 20));
  }
}

const bootstrapSource = `(${bootstrap.toString().replace('/* INJECTED */', () => injectedSource)})(${JSON.stringify({
  isUnderTest: false,
  sdkLanguage: 'javascript',
  frameSeq: 0,
  testIdAttributeName: 'data-testid',
  stableRafCount: 1,
  browserName: 'webkit',
  shouldPrependErrorPrefix: false,
  isUtilityWorld: false,
  customEngines: [],
})});`;

class Context {
  constructor(session, release) {
    this.url = session.url;
    this.session = session;
    this.release = release;
    this.token = String(++nextToken);
    this.initScripts = [];
    this.bindings = new Map();
    this.queue = Promise.resolve();
    this.bootstrap = bootstrapSource;
    contexts.set(this.token, this);
    this.page = new Page(this);
  }
  // One command at a time per session.
  command(method, path, body) {
    const run = this.queue.then(() => request(this.url, method, path, body));
    this.queue = run.catch(() => undefined);
    return run;
  }
  async newPage() {
    return this.page;
  }
  // Requests leave only for the local site anyway: the pages load nothing else.
  async route() {}
  async exposeFunction(name, fn) {
    this.bindings.set(name, fn);
    await this.addInitScript(`window[${JSON.stringify(name)}] = (...args) => window.__wd.push({ kind: 'binding', name: ${JSON.stringify(name)}, args });`);
  }
  async addInitScript(fn, arg) {
    this.initScripts.push(source(fn, arg));
  }
  async close() {
    await this.page.settle().catch(() => undefined);
    contexts.delete(this.token);
    await this.command('DELETE', '').catch(() => undefined);
    this.release();
  }
}

class Page {
  constructor(context) {
    this.ctx = context;
    this.timeout = 30_000;
    this.listeners = new Map();
    this.downloads = [];
    this.viewport = null;
    this.keyboard = {
      press: (key) => this.keys(chord(key)),
      type: (text) => this.keys([...text].flatMap((c) => [{ type: 'keyDown', value: c }, { type: 'keyUp', value: c }])),
      down: (key) => this.keys([{ type: 'keyDown', value: keyCode(key) }]),
      up: (key) => this.keys([{ type: 'keyUp', value: keyCode(key) }]),
    };
    this.mouse = {
      move: (x, y) => this.pointer([{ type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport' }]),
      click: (x, y, { button = 'left' } = {}) =>
        this.pointer([
          { type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport' },
          { type: 'pointerDown', button: BUTTONS[button] },
          { type: 'pointerUp', button: BUTTONS[button] },
        ]),
    };
    const clockScripts = [];
    const clockStep = async (call) => {
      if (!clockScripts.length) {
        const install = `(() => { const module = {}; ${clockSource}
          if (!globalThis.__pwClock) globalThis.__pwClock = (module.exports.inject())(globalThis, 'webkit'); })();`;
        clockScripts.push(install);
        await context.addInitScript(install);
        await this.inPage(install);
      }
      const [name, ...args] = call;
      const log = `globalThis.__pwClock.controller.log(${JSON.stringify(name)}, ${Date.now()}${args.map((a) => `, ${a}`).join('')})`;
      clockScripts.push(log);
      await context.addInitScript(log);
      await this.inPage(`globalThis.__pwClock.controller.${name}(${args.join(', ')})`);
    };
    this.clock = {
      install: ({ time } = {}) => clockStep(['install', time === undefined ? Date.now() : +new Date(time)]),
      fastForward: (ms) => clockStep(['fastForward', ms]),
      runFor: (ms) => clockStep(['runFor', ms]),
      setSystemTime: (time) => clockStep(['setSystemTime', +new Date(time)]),
    };
  }
  setDefaultTimeout(ms) {
    this.timeout = ms;
  }
  on(event, fn) {
    if (!this.listeners.has(event)) this.listeners.set(event, []);
    this.listeners.get(event).push(fn);
  }
  emit(event, value) {
    for (const fn of this.listeners.get(event) ?? []) fn(value);
  }
  take(events = []) {
    for (const e of events) {
      if (e.kind === 'pageerror') this.emit('pageerror', new Error(e.message));
      else if (e.kind === 'console') this.emit('console', { type: () => e.type, text: () => e.text });
      else if (e.kind === 'binding') this.ctx.bindings.get(e.name)?.(...e.args);
      else if (e.kind === 'download') {
        const body = Buffer.from(e.data, 'base64');
        const download = { suggestedFilename: () => e.name, createReadStream: async () => Readable.from([body]), path: async () => null };
        this.downloads.push(download);
        this.emit('download', download);
      }
    }
  }
  // Runs `body` (a function's source taking `args`) in the page and returns
  // its JSON result; what the page reported comes along.
  async inPage(body, args = []) {
    const script = `const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      const drain = () => (window.__wd ? window.__wd.drain() : []);
      Promise.resolve().then(() => (0, eval)(${JSON.stringify(`(async (...args) => { ${body} })`)})(...args))
        .then((v) => {
          let j = null;
          try { j = v === undefined ? undefined : JSON.stringify(v, (k, x) => (x instanceof Node || x instanceof Window ? null : x)); } catch {}
          done({ j, el: v && v.el instanceof Element ? v.el : null, ev: drain() });
        },
              (e) => done({ e: e && e.message ? String(e.message) : String(e), ev: drain() }));`;
    let reply;
    try {
      reply = await this.ctx.command('POST', '/execute/async', { script, args });
    } catch (e) {
      // A page that navigates while the script runs has no answer to give.
      if (/navigat|unload/i.test(e.message)) return undefined;
      throw e;
    }
    this.take(reply?.ev);
    if (reply && 'e' in reply) throw new Error(reply.e);
    const value = typeof reply?.j === 'string' ? JSON.parse(reply.j) : undefined;
    // An element comes back as WebDriver's reference to it.
    if (reply?.el) value.el = reply.el;
    return value;
  }
  async settle() {
    this.take(await this.ctx.command('POST', '/execute/sync', { script: 'return window.__wd ? window.__wd.drain() : []', args: [] }).catch(() => []));
  }
  async evaluate(fn, arg) {
    if (typeof fn !== 'function') return this.inPage(`return (0, eval)(${JSON.stringify(String(fn))});`);
    return this.inPage(`return (${fn})(args[0]);`, [arg === undefined ? null : arg]);
  }
  async poll(what, probe, timeout = this.timeout) {
    const deadline = Date.now() + timeout;
    let last;
    for (;;) {
      last = await probe();
      this.lastUntil = last;
      if (last.done) return last.value;
      if (Date.now() > deadline) {
        const shown = await this.evaluate(() => `${location.pathname}: ${document.body?.innerText.replace(/\s+/g, ' ').slice(0, 160)}`).catch(() => '?');
        throw new Error(`Timeout ${timeout} ms exceeded waiting for ${what}${last.why ? ` (${last.why})` : ''}; the page shows ${shown}`);
      }
      await new Promise((ok) => setTimeout(ok, POLL_MS));
    }
  }
  // Runs `body` (returning { done, why, ... }) in the page until it is done.
  async until(what, body, args = [], timeout = this.timeout) {
    const deadline = Date.now() + timeout;
    return this.poll(what, async () => {
      const slice = Math.max(0, Math.min(deadline - Date.now(), 2000));
      const r = await this.inPage(`if (!window.__wd) return { done: false, why: 'no page' }; return window.__wd.until(async () => { ${body} }, ${slice});`, args);
      return r ?? { done: false, why: 'navigating' };
    }, timeout).then(() => this.lastUntil);
  }
  async waitForFunction(fn, arg, { timeout } = {}) {
    const r = await this.until('a function to be true', `const value = await (${fn})(args[0]); return { done: !!value, value };`, [arg === undefined ? null : arg], timeout ?? this.timeout);
    return r.value;
  }
  async waitForEvent(event, { timeout } = {}) {
    if (event !== 'download') throw new Error(`waitForEvent('${event}') is not supported`);
    const seen = this.downloads.length;
    return this.poll('a download', async () => {
      if (this.downloads.length <= seen) await this.settle();
      return { done: this.downloads.length > seen, value: this.downloads[seen] };
    }, timeout);
  }
  async goto(url) {
    await this.settle();
    const u = new URL(url);
    u.searchParams.set('__wd', this.ctx.token);
    this.address = u.href;
    await this.ctx.command('POST', '/url', { url: u.href });
    await this.settle();
  }
  async reload() {
    await this.settle();
    await this.ctx.command('POST', '/refresh', {});
    await this.settle();
  }
  url() {
    return this.address;
  }
  async addInitScript(fn, arg) {
    await this.ctx.addInitScript(fn, arg);
  }
  async addScriptTag({ content }) {
    await this.inPage('const s = document.createElement("script"); s.textContent = args[0]; document.head.appendChild(s);', [content]);
  }
  async setViewportSize({ width, height }) {
    const chrome = this.ctx.session.chrome;
    const fit = () => this.ctx.command('POST', '/window/rect', { width: width + chrome.width, height: height + chrome.height });
    await fit();
    const [w, h] = await this.ctx.command('POST', '/execute/sync', { script: 'return [window.innerWidth, window.innerHeight]', args: [] });
    if (w !== width || h !== height) {
      Object.assign(chrome, { width: chrome.width + width - w, height: chrome.height + height - h });
      await fit();
    }
    this.viewport = { width, height };
  }
  viewportSize() {
    return this.viewport;
  }
  async screenshot({ path } = {}) {
    const png = Buffer.from(await this.ctx.command('GET', '/screenshot'), 'base64');
    if (path) writeFileSync(path, png);
    return png;
  }
  // What the page reports meanwhile comes with the next script.
  async keys(actions) {
    await this.ctx.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }
  async pointer(actions) {
    await this.ctx.command('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }] });
  }
  locator(selector, options) {
    return new Locator(this, selector).withOptions(options);
  }
  getByRole(role, options) {
    return new Locator(this, roleSelector(role, options));
  }
  getByText(text, options) {
    return new Locator(this, `internal:text=${escapeForTextSelector(text, !!options?.exact)}`);
  }
  getByLabel(text, options) {
    return new Locator(this, `internal:label=${escapeForTextSelector(text, !!options?.exact)}`);
  }
  getByTestId(id) {
    return new Locator(this, `internal:testid=[data-testid=${escapeForAttributeSelector(id, true)}]`);
  }
}

function roleSelector(role, options = {}) {
  const props = [];
  for (const flag of ['checked', 'disabled', 'selected', 'expanded', 'level', 'pressed']) {
    if (options[flag] !== undefined) props.push([flag, String(options[flag])]);
  }
  if (options.includeHidden !== undefined) props.push(['include-hidden', String(options.includeHidden)]);
  if (options.name !== undefined) props.push(['name', escapeForAttributeSelector(options.name, !!options.exact)]);
  return `internal:role=${role}${props.map(([n, v]) => `[${n}=${v}]`).join('')}`;
}

class Locator {
  constructor(page, selector) {
    this.p = page;
    this.selector = selector;
  }
  sub(selector) {
    return new Locator(this.p, `${this.selector} >> ${selector}`);
  }
  withOptions({ hasText, hasNotText, has, hasNot, visible } = {}) {
    let s = this.selector;
    if (hasText !== undefined) s += ` >> internal:has-text=${escapeForTextSelector(hasText, false)}`;
    if (hasNotText !== undefined) s += ` >> internal:has-not-text=${escapeForTextSelector(hasNotText, false)}`;
    if (has) s += ` >> internal:has=${JSON.stringify(has.selector)}`;
    if (hasNot) s += ` >> internal:has-not=${JSON.stringify(hasNot.selector)}`;
    if (visible !== undefined) s += ` >> visible=${visible ? 'true' : 'false'}`;
    return new Locator(this.p, s);
  }
  page() {
    return this.p;
  }
  locator(selector, options) {
    return (typeof selector === 'string' ? this.sub(selector) : this.sub(`internal:chain=${JSON.stringify(selector.selector)}`)).withOptions(options);
  }
  getByRole(role, options) {
    return this.sub(roleSelector(role, options));
  }
  getByText(text, options) {
    return this.sub(`internal:text=${escapeForTextSelector(text, !!options?.exact)}`);
  }
  getByLabel(text, options) {
    return this.sub(`internal:label=${escapeForTextSelector(text, !!options?.exact)}`);
  }
  getByTestId(id) {
    return this.sub(`internal:testid=[data-testid=${escapeForAttributeSelector(id, true)}]`);
  }
  filter(options) {
    return this.withOptions(options);
  }
  first() {
    return this.sub('nth=0');
  }
  last() {
    return this.sub('nth=-1');
  }
  nth(i) {
    return this.sub(`nth=${i}`);
  }
  or(other) {
    return new Locator(this.p, `${this.selector} >> internal:or=${JSON.stringify(other.selector)}`);
  }
  and(other) {
    return new Locator(this.p, `${this.selector} >> internal:and=${JSON.stringify(other.selector)}`);
  }
  // Runs `body` with `el` the one element (strict), or with `els` all of them.
  one(body, args = []) {
    return this.p.inPage(`const el = window.__wd.one(args[0]); ${body}`, [this.selector, ...args]);
  }
  every(body, args = []) {
    return this.p.inPage(`const els = window.__wd.all(args[0]); ${body}`, [this.selector, ...args]);
  }
  async waitFor({ state = 'visible', timeout } = {}) {
    await this.p.until(
      `${this.selector} to be ${state}`,
      `const el = window.__wd.one(args[0]);
       const now = !el ? 'detached' : window.__wd.state(el, 'visible') ? 'visible' : 'hidden';
       const want = args[1];
       return { done: want === 'attached' ? now !== 'detached' : want === 'hidden' ? now !== 'visible' : now === want, why: now };`,
      [this.selector, state],
      timeout ?? this.p.timeout,
    );
  }
  // Waits until the element can take an action, then returns its WebDriver reference and box.
  async actionable({ enabled = true, editable = false, timeout } = {}) {
    return this.p.until(
      `${this.selector} to be ready`,
      'const r = await window.__wd.ready(args[0], args[1]); return r.wait ? { done: false, why: r.wait } : { done: true, ...r };',
      [this.selector, { enabled, editable }],
      timeout ?? this.p.timeout,
    );
  }
  async click({ button = 'left', timeout } = {}) {
    await this.p.poll(`${this.selector} to take a click`, async () => {
      const { el, rect } = await this.actionable({ timeout });
      const press = async () => {
        const down = [{ type: 'pointerDown', button: BUTTONS[button] }, { type: 'pointerUp', button: BUTTONS[button] }];
        await this.p.ctx.command('POST', '/execute/sync', { script: 'window.__wd.guard(arguments[0])', args: [el] });
        // WebKitWebDriver finds no centre for some elements (a table row, one inside a scrolled box): then the page's box of it.
        await this.p.pointer([{ type: 'pointerMove', x: 0, y: 0, origin: el }, ...down]).catch((e) => {
          if (!/not interactable/i.test(e.message)) throw e;
          return this.p.pointer([{ type: 'pointerMove', x: Math.round(rect.x + rect.width / 2), y: Math.round(rect.y + rect.height / 2), origin: 'viewport' }, ...down]);
        });
        return !(await this.p.ctx.command('POST', '/execute/sync', { script: 'return window.__wd.pressed.missed', args: [] }));
      };
      try {
        let landed = true;
        if (button !== 'left') landed = await press();
        else {
          await this.p.ctx.command('POST', `/element/${el[ELEMENT]}/click`, {}).catch(async (e) => {
            if (!/not interactable/i.test(e.message)) throw e;
            landed = await press();
          });
        }
        if (!landed) return { done: false, why: 'the press landed on another element' };
      } catch (e) {
        if (/intercepted|stale|not interactable/i.test(e.message)) return { done: false, why: e.message };
        throw e;
      }
      await this.p.settle();
      return { done: true };
    }, timeout ?? this.p.timeout);
  }
  async check(options) {
    if (!(await this.isChecked())) await this.click(options);
  }
  async uncheck(options) {
    if (await this.isChecked()) await this.click(options);
  }
  async fill(value, { timeout } = {}) {
    await this.actionable({ editable: true, timeout });
    await this.one(
      `const v = args[1];
       const set = ['date', 'time', 'datetime-local', 'month', 'week', 'color', 'range'];
       if (el instanceof HTMLInputElement && set.includes(el.type)) {
         el.focus();
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, v);
         el.dispatchEvent(new Event('input', { bubbles: true }));
         el.dispatchEvent(new Event('change', { bubbles: true }));
         return;
       }
       el.focus();
       if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) el.select();
       else { const r = document.createRange(); r.selectNodeContents(el); const s = getSelection(); s.removeAllRanges(); s.addRange(r); }
       if (v) document.execCommand('insertText', false, v); else document.execCommand('delete');`,
      [value],
    );
  }
  async focus() {
    await this.one('el.focus();');
  }
  async press(key, { timeout } = {}) {
    await this.actionable({ enabled: false, timeout });
    await this.one('el.focus();');
    await this.p.keyboard.press(key);
  }
  async type(text, { timeout } = {}) {
    await this.actionable({ enabled: false, timeout });
    await this.one('el.focus();');
    await this.p.keyboard.type(text);
  }
  async pressSequentially(text, options) {
    await this.type(text, options);
  }
  async scrollIntoViewIfNeeded({ timeout } = {}) {
    await this.actionable({ enabled: false, timeout });
  }
  async attached(body, args) {
    await this.waitFor({ state: 'attached' });
    return this.one(body, args);
  }
  count() {
    return this.every('return els.length;');
  }
  isVisible() {
    return this.one('return !!el && window.__wd.state(el, "visible");');
  }
  async isHidden() {
    return !(await this.isVisible());
  }
  isDisabled() {
    return this.attached('return window.__wd.state(el, "disabled");');
  }
  isEnabled() {
    return this.attached('return window.__wd.state(el, "enabled");');
  }
  isChecked() {
    return this.attached('return window.__wd.state(el, "checked");');
  }
  innerText() {
    return this.attached('return el.innerText;');
  }
  textContent() {
    return this.attached('return el.textContent;');
  }
  getAttribute(name) {
    return this.attached('return el.getAttribute(args[1]);', [name]);
  }
  inputValue() {
    return this.attached(
      `const t = window.__wd.injected.retarget(el, 'follow-label');
       if (!(t instanceof HTMLInputElement || t instanceof HTMLTextAreaElement || t instanceof HTMLSelectElement)) throw new Error('Not an <input>, <textarea> or <select> element');
       return t.value;`,
    );
  }
  async boundingBox() {
    await this.waitFor({ state: 'attached' });
    return this.one('const r = el.getBoundingClientRect(); return r.width || r.height ? { x: r.x, y: r.y, width: r.width, height: r.height } : null;');
  }
  allInnerTexts() {
    return this.every('return els.map((e) => e.innerText);');
  }
  allTextContents() {
    return this.every('return els.map((e) => e.textContent);');
  }
  evaluate(fn, arg) {
    return this.attached(`return (${fn})(el, args[1]);`, [arg === undefined ? null : arg]);
  }
  evaluateAll(fn, arg) {
    return this.every(`return (${fn})(els, args[1]);`, [arg === undefined ? null : arg]);
  }
  async all() {
    const n = await this.count();
    return Array.from({ length: n }, (_, i) => this.nth(i));
  }
}

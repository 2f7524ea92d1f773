// What the browser checks share: the mock of the desktop bridge, reply
// envelopes and fixtures, the check bookkeeping and the accessibility scan.
import { createRequire } from 'node:module';
import { mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const root = resolve(here, '..');
export const fixturesDir = join(root, 'tests', 'fixtures');
export const shotsDir = join(process.env.ZORQ_BUILD_DIR ?? join(root, '..', 'build'), 'e2e-shots');

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const BLOCKING = new Set(['serious', 'critical']);

// Serious or critical axe-core findings of the page as it is shown.
export async function accessibility(page, label) {
  // An overlay still fading in has its colours part-way: wait for the finite
  // animations to end (a spinner's never does).
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getTiming().iterations !== Infinity)
        .map((a) => a.finished.catch(() => undefined)),
    ),
  );
  // Once per page: half a megabyte of script each time costs WebKit's driver a round trip of its own.
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({ content: axeSource });
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help, nodes: v.nodes.map((n) => n.target.join(' ')) }));
  });
  return violations
    .filter((v) => BLOCKING.has(v.impact))
    .map((v) => `[${label}] ${v.impact} ${v.id}: ${v.help} (${v.nodes.slice(0, 4).join(', ')})`);
}

// ---- the mock of the desktop bridge, run in the page before its scripts ----

export function installMock(config) {
  const calls = [];
  const listeners = new Map();
  let nextTask = 0;
  const clone = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  const answer = (reply) =>
    reply && typeof reply === 'object' && '__reject' in reply ? Promise.reject(clone(reply.__reject)) : Promise.resolve(clone(reply));
  window.__mock = {
    calls,
    config,
    emit(event, payload) {
      for (const cb of [...(listeners.get(event) ?? [])]) cb(clone(payload));
    },
    count: (cmd) => calls.filter(([c]) => c === cmd).length,
    last: (cmd) => [...calls].reverse().find(([c]) => c === cmd)?.[1],
    /** Every call of one command, oldest first. */
    all: (cmd) => calls.filter(([c]) => c === cmd).map(([, a]) => a),
    setQuery(name, reply) {
      config.queries[name] = reply;
    },
    setPlan(kind, plan) {
      config.plans[kind] = plan;
    },
  };
  window.__ZORQ__ = {
    invoke(cmd, args) {
      calls.push([cmd, clone(args)]);
      if (cmd === 'query') {
        const name = args.name;
        if (!(name in config.queries)) {
          window.__zorqUnknownQuery?.(name);
          return Promise.reject({ code: 'invalid_input', message: `Unknown query '${name}'` });
        }
        const reply = config.queries[name];
        return answer(reply === '__echo_prefs' ? { data: args.args?.prefs ?? {} } : reply);
      }
      if (cmd === 'action_preview') return answer(config.plans[args.action?.kind] ?? { __reject: { code: 'invalid_input', message: 'no plan' } });
      if (cmd === 'action_execute') return Promise.resolve(`t${++nextTask}`);
      if (cmd === 'tasks_list') return Promise.resolve([]);
      return Promise.resolve(null);
    },
    listen(event, cb) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(cb);
      return () => listeners.get(event).delete(cb);
    },
  };
}

export const envelope = (data, status = 'available', reason) => ({
  _availability: reason === undefined ? { status } : { status, reason },
  data,
  collected_at: '2025-03-01T10:00:00+01:00',
});

/** A stored reply: tests/fixtures/<name>.json ("services.list@failed" for a variant). */
export function fixture(name) {
  return JSON.parse(readFileSync(join(fixturesDir, `${name}.json`), 'utf8'));
}

/** The replies the shell itself asks for, with a caller's additions. */
export function baseConfig(over = {}) {
  return {
    queries: {
      'app.prefs': envelope({ first_run_done: true }),
      'app.first_run': envelope({ first_run: false, previous_crash: null }),
      'app.save_prefs': '__echo_prefs',
      'app.capabilities': envelope(null, 'unsupported', 'Capabilities cannot be read in this sandbox'),
      'system.overview': envelope({ hostname: 'orvan-e2e', os: 'Ubuntu 24.04.1 LTS' }),
      'alerts.list': envelope({ notifications: [], unread: 0, email_supported: false, email_note: '' }),
      'files.places': envelope([{ name: 'Home', path: '/home/ana', kind: 'home' }]),
      'files.list': envelope({ entries: [], parent: '/home' }),
      'changes.hardware': envelope({ since: null, checked: null, items: [], history: [] }),
      ...(over.queries ?? {}),
    },
    plans: { ...(over.plans ?? {}) },
  };
}

// ---- checks ----

/** The environment of a browser or driver whose files all go under `home`, never the user's own. */
export function scratchHomeEnv(home, more = {}) {
  return { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_DATA_HOME: join(home, '.local', 'share'), XDG_CACHE_HOME: join(home, '.cache'), ...more };
}

/** The names directly in the home folder and in its .config, .cache and .local/share, to tell what a run added. */
export function homeEntries(home) {
  const names = [];
  for (const sub of ['', '.config', '.cache', join('.local', 'share')]) {
    try {
      for (const n of readdirSync(join(home, sub))) names.push(join(sub, n));
    } catch {
      // not there
    }
  }
  return names.sort();
}

export const results = { passed: 0, failures: [] };
export async function check(name, fn) {
  const start = Date.now();
  try {
    await fn();
    results.passed += 1;
    console.log(`ok   ${name} (${((Date.now() - start) / 1000).toFixed(1)} s)`);
  } catch (e) {
    results.failures.push(`${name}: ${e?.message ?? e}`);
    console.log(`FAIL ${name}\n     ${e?.message ?? e}`);
  }
}
export function expect(cond, message) {
  if (!cond) throw new Error(message);
}
export async function waitText(locator, text, timeout = 5000) {
  await locator.filter({ hasText: text }).first().waitFor({ timeout });
}

/**
 * What a page's check module receives: `open` starts a fresh context on the page
 * test build at one page, with the shell's base replies and the module's own replies and plans.
 */
export function pageHarness({ browser, base, pageErrors, unknownQueries }) {
  async function open({ page: pageId = 'dashboard', queries = {}, plans = {}, theme, userAgent, viewport } = {}) {
    const context = await browser.newContext({ viewport: viewport ?? { width: 1400, height: 900 }, ...(userAgent ? { userAgent } : {}) });
    await context.route('**/*', (route) => (route.request().url().startsWith('http://127.0.0.1:') ? route.continue() : route.abort()));
    await context.exposeFunction('__zorqUnknownQuery', (name) => unknownQueries.add(`${pageId}: ${name}`));
    const page = await context.newPage();
    page.setDefaultTimeout(10_000);
    page.on('pageerror', (e) => pageErrors.push(`[${pageId}] ${e}`));
    page.on('console', (m) => {
      if (m.type() === 'error') pageErrors.push(`[${pageId}] ${m.text()}`);
    });
    await page.clock.install();
    const config = baseConfig({ queries, plans });
    if (theme) config.queries['app.prefs'] = envelope({ first_run_done: true, theme });
    await page.addInitScript((id) => localStorage.setItem('zorq.page', id), pageId);
    await page.addInitScript(installMock, config);
    await page.goto(base, { waitUntil: 'networkidle' });
    await page.locator('main h1').first().waitFor();
    return { context, page };
  }
  // Chooses an option of a styled list box by the keyboard, then waits for the box to close. A pointer
  // press opens the box and arms its guard against the press's own release; when the box draws late (a
  // slow or busy machine) that guard eats the click on the option instead and the box stays open over
  // the page. `list` is the box's accessible name (null: the only box in `scope`).
  async function pick(scope, list, option, { exact = false } = {}) {
    const page = 'page' in scope && typeof scope.page === 'function' ? scope.page() : scope;
    await scope.getByRole('combobox', list == null ? {} : { name: list }).press('Enter');
    await page.getByRole('option', { name: option, exact }).press('Enter');
    await page.getByRole('listbox').waitFor({ state: 'detached' });
  }
  async function a11y(page, label) {
    await check(`${label}: no serious or critical accessibility finding`, async () => {
      const findings = await accessibility(page, label);
      expect(findings.length === 0, findings.join('\n'));
    });
  }
  async function screenshot(page, name) {
    mkdirSync(shotsDir, { recursive: true });
    await page.screenshot({ path: join(shotsDir, `${name}.png`), fullPage: false });
  }
  return { open, check, expect, envelope, fixture, waitText, accessibility, a11y, screenshot, pick };
}

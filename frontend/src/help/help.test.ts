import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { PAGE_IDS } from '@/lib/pages';
import { ACTION_HELP } from './action-help';
import { COLUMNS } from './columns';
import { GLOSSARY } from './glossary';
import { buildIndex, findHelp, lookupTerm, normaliseLabel, placeCard, wantsNativeMenu, type HelpEntry } from './help';
import { GLOSSARY_ENTRIES, HELP_TABLES } from './tables';

const titleOf = (label: string) => lookupTerm(HELP_TABLES.index, label)?.title ?? null;

describe('normaliseLabel', () => {
  it.each([
    ['  CPU   Usage ', 'cpu usage'],
    ['Read SMART (admin)', 'read smart'],
    ['Repair (Administrator)…', 'repair'],
    ['Temperature (°C)', 'temperature °c'],
    ['Full ÷ design capacity', 'full design capacity'],
    ['↓ Download: 5 MB/s', '↓ download 5 mb/s'],
    ['Swap ≥ RAM', 'swap ≥ ram'],
    ['p-state', 'p-state'],
    ['Orphaned?', 'orphaned'],
    [null, ''],
  ])('%j → %j', (label, key) => {
    expect(normaliseLabel(label)).toBe(key);
  });
});

describe('lookupTerm', () => {
  it.each([
    ['CPU', 'CPU usage'],
    ['Load 1m', 'Load average'],
    ['Read SMART (admin)', 'SMART health'],
    // The earlier term keeps a label both share.
    ['Free', 'Available memory'],
    ['performance', 'Power profile'],
    // Step 3: the number and its unit go.
    ['CPU 45%', 'CPU usage'],
    ['Temperature 45 °C', 'Drive temperature'],
    ['Available space 12.3 GB', 'Free space'],
    ['Swap 1.5 GB', 'Swap'],
    // Step 4: the longest known prefix of up to four words.
    ['SMART health of the second drive', 'SMART health'],
    ['Security updates pending since Monday', 'Security updates'],
    // A unit must end its word: "busy" keeps its "b".
    ['45% busy', 'Disk busy (utilisation)'],
    ['Monitoring interval…', 'Monitoring interval'],
  ])('%j opens %j', (label, title) => {
    expect(titleOf(label)).toBe(title);
  });

  it.each([
    ['only a number with a unit', '45 %'],
    ['only a speed', '3.2 GHz'],
    ['empty', '   '],
    ['longer than 80 characters', `cpu ${'x'.repeat(80)}`],
    ['a two-letter prefix is never looked up', 'ms later than planned'],
    ['nothing known', 'Quarterly sales figures'],
  ])('%s finds nothing', (_what, label) => {
    expect(titleOf(label)).toBeNull();
  });

  it('gives a shared key to the earlier entry, whatever the later one calls itself', () => {
    const a: HelpEntry = { title: 'First', kind: 'Concept', match: ['shared', 'Only A'], what: 'a' };
    const b: HelpEntry = { title: 'Second', kind: 'Concept', match: ['SHARED!', 'first'], what: 'b' };
    const index = buildIndex([a, b]);
    expect(lookupTerm(index, 'shared')).toBe(a);
    expect(lookupTerm(index, 'first')).toBe(a);
    expect(lookupTerm(index, 'second')).toBe(b);
    expect(lookupTerm(index, 'only a')).toBe(a);
  });
});

describe('the tables', () => {
  it('hold the 80 terms in index order with their kinds and bands', () => {
    expect(GLOSSARY).toHaveLength(80);
    expect(GLOSSARY[0].title).toBe('CPU usage');
    expect(GLOSSARY[79].title).toBe('Command preview');
    const kinds = GLOSSARY.reduce<Record<string, number>>((n, t) => ({ ...n, [t.kind]: (n[t.kind] ?? 0) + 1 }), {});
    expect(kinds).toEqual({ Metric: 36, Concept: 22, Setting: 15, Feature: 5, Action: 2 });
    expect(GLOSSARY_ENTRIES.filter((e) => e.range).length).toBe(32);
    const interval = GLOSSARY_ENTRIES.find((e) => e.title === 'Monitoring interval')!;
    expect(interval.range?.map((b) => [b.label, b.tone])).toEqual([
      ['Healthy', 'good'],
      ['Watch', 'warn'],
    ]);
    // A term without further texts shows only its definition.
    const inodes = GLOSSARY_ENTRIES.find((e) => e.title === 'Provider')!;
    expect([inodes.why, inodes.how, inodes.range, inodes.caution]).toEqual([undefined, undefined, undefined, undefined]);
  });

  it('has help for every action kind, titled from the kind, and a guide for every page', () => {
    // The closed set of kinds as the back end declares them.
    const table = readFileSync(resolve(dirname(fileURLToPath(import.meta.url)), '../../../src/actions/kind_table.hpp'), 'utf8');
    const kinds = [...table.matchAll(/^ {2}X\(\w+, (\w+),/gm)].map((m) => m[1]);
    expect(kinds.length).toBeGreaterThan(100);
    expect(kinds.filter((k) => !Object.prototype.hasOwnProperty.call(ACTION_HELP, k))).toEqual([]);
    const remove = HELP_TABLES.action('apt_remove')!;
    expect(remove.title).toBe('Apt Remove');
    expect(remove.kind).toBe('Action');
    expect(remove.what).toBe('Removes packages; configuration files are kept unless you purge.');
    expect(remove.caution).toMatch(/^Administrator steps ask for your password through PolicyKit/);
    expect(HELP_TABLES.action('toString')).toBeNull();
    expect(HELP_TABLES.action('no_such_kind')).toBeNull();
    for (const page of PAGE_IDS) expect(HELP_TABLES.guide(page)?.kind).toBe('Page');
    expect(HELP_TABLES.guide('dashboard')?.how).toMatch(/^Right-click any number/);
    expect(HELP_TABLES.guide('constructor')).toBeNull();
  });
});

function dom(html: string): HTMLElement {
  const host = document.createElement('div');
  host.innerHTML = html;
  document.body.replaceChildren(host);
  return host;
}
const at = (host: HTMLElement, sel: string) => host.querySelector(sel)!;

describe('findHelp', () => {
  it.each([
    [
      'a stat tile by its data-help',
      `<div class="surface" data-help="CPU"><span class="eyebrow">CPU</span><div id="t">37%</div></div>`,
      '#t',
      'CPU usage',
      'CPU',
    ],
    [
      'a table cell by its column header',
      `<table><thead><tr><th>Host</th><th>Load 1m</th></tr></thead><tbody><tr><td>a</td><td id="t">0.42</td></tr></tbody></table>`,
      '#t',
      'Load average',
      'Load 1m',
    ],
    [
      'a table cell by its own text when the header is unknown',
      `<table><tr><th>Thing</th><th>Other</th></tr><tr><td id="t">Swap</td><td>x</td></tr></table>`,
      '#t',
      'Swap',
      'Thing',
    ],
    [
      'the header of a column after a spanning cell',
      `<table><tr><th colspan="2">Name</th><th>Jitter</th></tr><tr><td>a</td><td>b</td><td id="t">3 ms</td></tr></table>`,
      '#t',
      'Jitter',
      'Jitter',
    ],
    [
      'a header no term names: its column, not the action around the table',
      `<div data-help-action="process_signal"><table><tr><th><button id="t">Name</button></th></tr></table></div>`,
      '#t',
      'Name',
      'Name',
    ],
    [
      'a header with a description of its own',
      `<section><h2>Things</h2><table><tr><th id="t" data-help-text="The frobnication level.">Frob</th></tr></table></section>`,
      '#t',
      'Frob',
      'Frob',
    ],
    [
      'a tile no term names',
      `<div class="surface" data-help="Widgets"><span class="eyebrow" id="t">Widgets</span></div>`,
      '#t',
      'Widgets',
      'Widgets',
    ],
    [
      'a section heading no term names',
      `<section><div><h2 id="t">Recorded hardware</h2><p>What was found at the last check.</p></div></section>`,
      '#t',
      'Recorded hardware',
      'Recorded hardware',
    ],
    [
      'an action button',
      `<div><button data-help-action="apt_remove" id="t"><span id="s">Remove</span></button></div>`,
      '#s',
      'Apt Remove',
      'Remove',
    ],
    [
      'a button whose kind has no help: the search goes on upwards',
      `<div class="surface"><h3>Duplicates</h3><button data-help-action="no_such_kind" id="t">Make archive</button></div>`,
      '#t',
      'Duplicates',
      'Duplicates',
    ],
    [
      'a description value by its term',
      `<dl><div><dt>Secure Boot</dt><dd id="t">enabled</dd></div></dl>`,
      '#t',
      'Secure Boot',
      'Secure Boot',
    ],
    [
      'a button by its aria-label',
      `<button aria-label="Read SMART (admin)" id="t"><svg></svg></button>`,
      '#t',
      'SMART health',
      'Read SMART (admin)',
    ],
    [
      'a card by its title',
      `<div class="surface"><h3>Listening ports</h3><p id="t">Some text about nothing known</p></div>`,
      '#t',
      'Listening ports',
      'Listening ports',
    ],
  ])('%s', (_what, html, sel, title, ctx) => {
    const host = dom(html);
    const found = findHelp(at(host, sel), HELP_TABLES);
    expect(found.entry?.title).toBe(title);
    expect(found.ctx).toBe(ctx);
  });

  it.each([
    ['a described column', `<table><tr><th id="t">Original location</th></tr></table>`, /Restore puts it back/],
    ['a column with its own text', `<table><tr><th id="t" data-help-text="The frobnication level.">Frob</th></tr></table>`, /^The frobnication level\.$/],
    ['an undescribed column, by its table', `<section><h2>Gadgets</h2><table><tr><th id="t">Frob</th></tr></table></section>`, /“Frob” of each row in “Gadgets”/],
    ['a section by the text under its heading', `<section><div><h2 id="t">Recorded hardware</h2><p>What was found at the last check.</p></div></section>`, /^What was found at the last check\.$/],
  ])('%s says what it is', (_what, html, text) => {
    const found = findHelp(at(dom(html), '#t'), HELP_TABLES);
    expect(found.entry?.what).toMatch(text);
  });

  it('finds nothing on empty background and remembers no label', () => {
    const host = dom(`<main><div class="grid"><div id="t"></div></div></main>`);
    expect(findHelp(at(host, '#t'), HELP_TABLES)).toEqual({ entry: null, ctx: '' });
  });

  it('remembers the first label that matched nothing', () => {
    const host = dom(`<div><button id="t">   Quarterly    figures </button></div>`);
    expect(findHelp(at(host, '#t'), HELP_TABLES)).toEqual({ entry: null, ctx: 'Quarterly figures' });
  });

  it('climbs at most ten elements', () => {
    const deep = '<div>'.repeat(10) + '<span id="t"></span>' + '</div>'.repeat(10);
    const host = dom(`<div class="surface"><h3>Swap</h3>${deep}</div>`);
    expect(findHelp(at(host, '#t'), HELP_TABLES).entry).toBeNull();
    const near = '<div>'.repeat(8) + '<span id="t"></span>' + '</div>'.repeat(8);
    const host2 = dom(`<div class="surface"><h3>Swap</h3>${near}</div>`);
    expect(findHelp(at(host2, '#t'), HELP_TABLES).entry?.title).toBe('Swap');
  });
});

describe('a column’s card by its page and tab', () => {
  const table = (tab: string, header: string) =>
    dom(
      `<div role="tablist"><button role="tab" id="tab-1">${tab}</button></div>` +
        `<div role="tabpanel" aria-labelledby="tab-1"><table><thead><tr><th id="h">${header}</th></tr></thead>` +
        `<tbody><tr><td id="c">x</td></tr></tbody></table></div>`,
    );

  // page, tab, header: the card's title and what its text must say
  it.each<[string, string, string, string, RegExp]>([
    ['users', 'Groups', 'Group', 'Group', /group’s name/],
    ['files', 'Recovery', 'Available', 'Available', /recovering files/],
    ['backup', 'Status', 'Free at destination', 'Free at destination', /Space left on the drive/],
    ['network', 'Interfaces & routes', 'State', 'State', /interface is up/],
    ['network', 'Interfaces & routes', 'Destination', 'Destination', /network the route leads to/],
    ['network', 'Interfaces & routes', 'Metric', 'Metric', /route’s cost/],
    ['network', 'VPN & proxy', 'Active', 'Active', /VPN is connected/],
    ['performance', 'Processes', 'State', 'State', /sleeping/],
    ['services', 'Startup apps', 'Enabled', 'Enabled', /log in/],
    ['security', 'System protection', 'Days left', 'Days left', /certificate expires/],
    ['security', 'System protection', 'Mode', 'Mode', /permission bits/],
    ['software', 'Applications', 'Category', 'Category', /menu category/],
    ['software', 'Repositories', 'URI', 'URI', /apt downloads/],
    ['software', 'Repositories', 'Key', 'Key', /signing key/],
    ['settings', 'Package sources', 'Enabled', 'Enabled', /package source/],
    ['alerts', 'Inbox & history', 'Category', 'Category', /alert is about/],
    ['hardware', 'Sensors', 'Critical', 'Critical', /protects itself/],
    // Where the word is the page's own topic, its term.
    ['services', 'System services', 'State', 'Service state', /./],
    ['services', 'System services', 'At boot', 'Start at boot (enabled)', /./],
    ['cleanup', 'Scan & clean', 'Category', 'Cleanup categories', /./],
    ['backup', 'Backup jobs', 'Mode', 'Backup modes', /./],
    ['updates', 'Ubuntu & APT', 'Days left', 'Release support', /./],
  ])('%s → %s → “%s”: %s', (page, tab, header, title, what) => {
    table(tab, header);
    for (const id of ['#h', '#c']) {
      const found = findHelp(document.querySelector(id), HELP_TABLES, page);
      expect(found.entry?.title, id).toBe(title);
      expect(found.entry?.what, id).toMatch(what);
      expect(found.ctx, id).toBe(header);
    }
  });

  // Words whose term belongs elsewhere and no page text: the header's neutral description.
  it.each<[string, string, string, RegExp]>([
    ['virtualization', 'Containers', 'State', /^The state the item is in now/],
    ['tasks', 'Operation history', 'Verification', /checked after the work/],
    ['devtools', 'Environment & PATH', 'Masked', /earlier folder on the PATH/],
  ])('%s → %s → “%s” header', (page, tab, header, what) => {
    table(tab, header);
    const found = findHelp(document.querySelector('#h'), HELP_TABLES, page);
    expect(found.entry?.title).toBe(header);
    expect(found.entry?.what).toMatch(what);
  });

  it('a tile or a value passes over a term kept to other pages', () => {
    dom(`<div class="surface" data-help="Available"><span id="t">12 GB</span></div>`);
    expect(findHelp(document.querySelector('#t'), HELP_TABLES, 'performance').entry?.title).toBe('Available memory');
    expect(findHelp(document.querySelector('#t'), HELP_TABLES, 'files').entry?.title).not.toBe('Available memory');
  });

  it('names only pages that exist, and columns of real pages', () => {
    for (const t of GLOSSARY) for (const p of t.pages ?? []) expect(PAGE_IDS, `${t.title}: ${p}`).toContain(p);
    for (const p of Object.keys(COLUMNS)) expect(PAGE_IDS).toContain(p);
  });
});

describe('placeCard', () => {
  const win = { width: 1000, height: 800 };
  const card = { width: 380, height: 300 };
  it.each([
    ['beside the pointer', { x: 100, y: 100 }, { left: 110, top: 110 }],
    ['flipped left near the right edge', { x: 900, y: 100 }, { left: 510, top: 110 }],
    ['moved up near the bottom edge', { x: 100, y: 700 }, { left: 110, top: 488 }],
    ['both at the corner', { x: 990, y: 790 }, { left: 600, top: 488 }],
    ['exactly fitting at the right margin', { x: 598, y: 100 }, { left: 608, top: 110 }],
  ])('%s', (_what, pointer, want) => {
    expect(placeCard(pointer, card, win)).toEqual(want);
  });
  it('never comes closer than 12 px to the edge in a window smaller than the card', () => {
    expect(placeCard({ x: 200, y: 200 }, { width: 376, height: 600 }, { width: 400, height: 500 })).toEqual({ left: 12, top: 12 });
  });
});

describe('wantsNativeMenu', () => {
  it.each([
    ['a text field', '<input id="t" type="text">', '', true],
    ['a search field', '<input id="t" type="search">', '', true],
    ['a text area', '<textarea id="t"></textarea>', '', true],
    ['inside an editable block', '<div contenteditable="true"><b id="t">x</b></div>', '', true],
    ['a check box', '<input id="t" type="checkbox">', '', false],
    ['a plain element', '<p id="t">x</p>', '', false],
    ['a plain element while text is selected', '<p id="t">x</p>', 'x', true],
  ])('%s', (_what, html, selection, native) => {
    const host = dom(html);
    expect(wantsNativeMenu(at(host, '#t'), selection)).toBe(native);
  });
});

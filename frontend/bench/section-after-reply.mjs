#!/usr/bin/env node
// How soon a section shows after its own reply arrives while the page's other
// queries are still pending, in Chromium on this machine. The Hardware page's
// CPU card (hardware.cpu answered, every other hardware query held) is
// compared in the same run with a peer: the Power page's battery tiles
// (power.battery answered, power.history held). The page's chunk is loaded and
// its frame drawn before the reply is released (as in the window, where the
// frame shows at once and the readers take their time); the figure runs from
// the release to the painted frame holding the section.
// Goal: within 100 ms of the reply.
// Usage: node bench/section-after-reply.mjs [rounds]   (reports the median and the spread, milliseconds)
import { fixture } from '../scripts/e2e-harness.mjs';
import { holdReplies, openPage, paintAfterRelease, paintedHelper, start, summary } from './lib.mjs';

const rounds = Number(process.argv[2] ?? 15);

const cases = [
  { label: 'hardware: frame + CPU card', page: 'hardware', gate: 'hardware.cpu', reply: fixture('hardware.cpu'), ready: 'Live clock speed per core' },
  { label: 'power (peer): battery tiles', page: 'power', gate: 'power.battery', reply: fixture('power.battery@charging'), ready: 'Charge rate' },
];

const { base, browser, stop } = await start();
try {
  const times = Object.fromEntries(cases.map((c) => [c.label, []]));
  for (let i = 0; i < rounds; i++) {
    for (const c of cases) {
      // The gated query waits for the release; the module's other queries never answer.
      const { page, context } = await openPage(browser, base, {
        page: c.page,
        queries: { [c.gate]: c.reply },
        scripts: [[holdReplies, { held: [c.gate], never: [`${c.page}.`] }], [paintedHelper]],
      });
      times[c.label].push(await paintAfterRelease(page, c.ready));
      await context.close();
    }
  }
  for (const [label, xs] of Object.entries(times)) console.log(`${label}: ${summary(xs)}`);
} finally {
  await stop();
}

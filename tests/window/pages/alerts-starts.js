// One window start of three over the same data folder: waits until this
// start's alert pass has raised "Security updates available" (the note's
// count reaches this start's number) and reports the notes of that title.
const t = window.__zorqTest;
const TITLE = 'Security updates available';
const notes = async () => ((await t.query('alerts.list'))?.notifications ?? []).filter((n) => n.title === TITLE);
const counted = async () => (await notes()).reduce((sum, n) => sum + (n.count ?? 0), 0);
await t.until(`start ${ENV.start} to raise "${TITLE}"`, async () => (await counted()) >= ENV.start, 300_000).catch(() => null);
const found = await notes();
return { entries: found.length, counts: found.map((n) => n.count) };

// Backup & Recovery against the real program: a job made in the editor, a
// real rsync run into the test's folder, two restores into another.
const T = window.__zorqTest;
const out = {};
const DEST_LABEL =
  'Destination (folder on a local/external/network drive, sftp:/ssh:// repository, or rclone:remote:path cloud storage for restic)';
const norm = (s) => (s ?? '').replace(/\s+/g, ' ').trim();

// The styled drop-downs list their options outside the page's main area.
async function choose(label, pick) {
  await T.click(label);
  let option = null;
  for (let i = 0; i < 200 && !option; i++) {
    option = [...document.querySelectorAll('[role="option"]')].find((o) => pick(norm(o.textContent)));
    if (!option) await new Promise((r) => setTimeout(r, 25));
  }
  if (!option) throw new Error(`no option for ${label}`);
  option.click();
  await T.idle();
}

async function runAndClose() {
  const status = await T.run();
  const shown = T.text();
  await T.click('Close');
  return { status, shown };
}

await T.go('backup');
await T.tab('Backup jobs');
await T.click('New backup job');
await T.type('Name', 't1');
await T.type('Sources (one absolute path per line)', ENV.src);
await T.type(DEST_LABEL, ENV.dst);
await T.click('Save job');
await T.waitText('Backup job created');
out.created = true;
out.jobs = T.rows();

await T.click('Back up now');
out.run = await runAndClose();
await T.tab('History');
out.history_rows = T.rows();
out.history_first = T.text('main tbody tr');

await T.tab('Restore');
await choose('Backup job', (t) => t === 't1');
await choose('Recovery point', (t) => t !== 'Choose recovery point…');
await T.type('Restore target', ENV.rst);
await T.click('Set target');
out.restore_label = norm([...document.querySelectorAll('main button')].find((b) => norm(b.textContent).startsWith('Restore '))?.textContent);
await T.click('Restore complete set');
out.restore1 = await runAndClose();
await T.click('Restore complete set');
out.restore2 = await runAndClose();

await T.tab('System & recovery');
const engines = [...document.querySelectorAll('main section')].find((s) => norm(s.querySelector('h2')?.textContent) === 'Available engines');
out.engines = {};
for (const row of engines?.querySelectorAll('dl > div') ?? []) {
  out.engines[norm(row.querySelector('dt')?.textContent).toLowerCase()] = norm(row.querySelector('dd')?.textContent);
}
return out;

// Backup & Recovery against the real program: a job made in the editor, a
// real rsync run into the test's folder, two restores into another.
const T = window.__zorqTest;
const out = {};
const DEST_LABEL =
  'Destination (folder on a local/external/network drive, sftp:/ssh:// repository, or rclone:remote:path cloud storage for restic)';
const { norm } = T;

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
await T.select('Backup job', 't1');
await T.select('Recovery point', (t) => t !== 'Choose recovery point…');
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

// The Drivers page in the real window: the kernel modules tab and a saved
// driver manifest.
const t = window.__zorqTest;
await t.go('drivers');
await t.tab('Kernel modules');
const out = {
  reasonShown: t.text().includes('/proc/modules'),
  moduleTable: [...document.querySelectorAll('main th')].some((th) => th.innerText.trim().toUpperCase() === 'MODULE'),
};
out.rows = out.moduleTable ? t.rows() : 0;
// One reading of "a device without a driver": the rows Installed drivers
// warns of are the ones Compatibility names.
await t.tab('Installed drivers');
await t.idle();
const pci = document.querySelector('main table');
out.warned = pci ? [...pci.querySelectorAll('tbody tr')].filter((r) => [...r.cells].some((c) => c.innerText.trim().toLowerCase() === 'none')).map((r) => r.cells[1].innerText.trim()) : null;
await t.tab('Compatibility & troubleshooting');
await t.idle();
out.compat = document.querySelector('main').innerText;
await t.click('Save manifest');
await t.waitText('Driver manifest saved');
const toast = [...document.querySelectorAll('[role="status"]')].find((e) => e.innerText.startsWith('Driver manifest saved'));
out.savedTo = toast ? toast.innerText.replace('Driver manifest saved', '').trim() : null;
return out;

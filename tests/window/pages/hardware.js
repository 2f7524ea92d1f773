// The Hardware page in the real window: CPU facts, the memory total and the
// device counts, read as the page shows them.
const t = window.__zorqTest;
const kv = (label) => {
  const dt = [...document.querySelectorAll('main dt')].find((d) => d.innerText.trim() === label);
  return dt ? dt.nextElementSibling.innerText.trim() : null;
};
await t.go('hardware');
await t.waitText('Logical CPUs');
const out = { model: kv('Model'), logical: kv('Logical CPUs') };
await t.tab('Memory');
await t.waitText('Total usable RAM');
const line = [...document.querySelectorAll('main p')].find((p) => p.innerText.startsWith('Total usable RAM'));
out.memTotal = line ? line.querySelector('b').innerText.trim() : null;
await t.tab('Devices');
await t.tab('PCI/PCIe');
out.pciMissing = t.text().includes('lspci is not installed');
out.pciRows = out.pciMissing ? 0 : t.rows();
await t.tab('USB');
const usbTable = [...document.querySelectorAll('[data-total-rows]')].find((e) => e.getBoundingClientRect().height > 0);
out.usbRows = usbTable ? Number(usbTable.getAttribute('data-total-rows')) : 0;
out.usbEmptyText = t.text().includes('Nothing to show here.');

// The whole inventory runs every probe: slow on a busy machine.
await t.click('Export inventory');
const toast = await t.until(
  'the download toast',
  () =>
    [...document.querySelectorAll('[role="status"], [role="alert"]')]
      .map((e) => e.innerText.split('\n').map((l) => l.trim()).filter(Boolean))
      .find((l) => l[0] === 'Download saved' || l[0] === 'Download failed'),
  180_000,
);
if (toast[0] === 'Download saved') out.exportPath = toast[1] ?? null;
else out.exportFailed = toast.slice(1).join(' ') || 'failed';
return out;

// Containers & VMs against the real program on a machine without a Docker
// daemon or libvirt: the reasons show and the tabs keep working.
const T = window.__zorqTest;
const out = {};
await T.go('virtualization');
out.overview = T.text('main');
const tabs = ['Images', 'Volumes', 'Networks', 'Disk usage', 'Compose', 'Health', 'Podman', 'Virtual machines'];
out.tabs = [];
for (const t of tabs) {
  await T.tab(t);
  out.tabs.push(t);
}
out.vm = T.text('main');
return out;

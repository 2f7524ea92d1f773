// Security & Privacy page in the real window: the listening ports.
const T = window.__zorqTest;
// The overview's score runs every check (tens of seconds on a busy machine):
// past go()'s own wait, keep waiting for the page to settle.
try {
  await T.go('security');
} catch {
  await T.idle(300, 180000);
}
await T.tab('Ports & connections');
await T.waitText('Listening services (local port scan)');
await T.idle();
const out = { ports: T.rows('Listening services (local port scan)') };
// One firewall state: the overview's evidence, the Firewall tab and Compliance say the same.
const firewallRow = () => [...document.querySelectorAll('main tr')].find((r) => r.innerText.includes('Firewall enabled'));
await T.tab('Overview');
await T.waitText('Firewall enabled');
out.overviewFirewall = firewallRow()?.innerText ?? null;
await T.tab('Firewall');
await T.idle();
out.firewallTab = document.querySelector('main').innerText;
// Its known vulnerabilities ask apt to simulate the upgrade: seconds of CPU,
// far more on a busy machine.
await T.tab('Compliance', 180000);
out.compliance = document.querySelector('main').innerText;
return out;

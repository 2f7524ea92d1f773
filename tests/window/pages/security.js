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
return { ports: T.rows('Listening services (local port scan)') };

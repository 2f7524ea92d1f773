// Security & Privacy page in the real window: the listening ports.
const T = window.__zorqTest;
await T.go('security');
await T.tab('Ports & connections');
await T.waitText('Listening services (local port scan)');
await T.idle();
return { ports: T.rows('Listening services (local port scan)') };

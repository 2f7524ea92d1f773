// Network page in the real window: interfaces, gateway, listening sockets and
// the tests tab (127.0.0.1 only; 1.1.1.1 must be refused under local-only).
const T = window.__zorqTest;
const out = {};
const after = (text, label) => {
  const m = text.match(new RegExp(`${label}\\s*:?\\s*([^\\n\\t]+)`));
  return m ? m[1].trim() : null;
};

// Past go()'s own wait on a busy machine, keep waiting for the page to settle.
try {
  await T.go('network');
} catch {
  await T.idle(300, 180000);
}
await T.waitText('Default gateway:');
await T.idle();
out.interfaces = T.rows();
out.gateway = after(T.text(), 'Default gateway:');

await T.tab('Connections & ports');
await T.select('Protocol filter', 'Listening');
out.listening = T.rows();

await T.tab('VPN & proxy');
await T.waitText('GNOME proxy mode');
await T.idle();
out.proxy = T.text();

await T.tab('Tests');
if (ENV.ping) {
  await T.type('Host', '127.0.0.1');
  await T.click('Ping');
  await T.waitText('Packet loss', 30000);
  out.loss = after(T.text(), 'Packet loss');
}

await T.type('Host', '1.1.1.1');
await T.click('Ping');
await T.waitText('Local-only mode is enabled (App Settings → Privacy); internet tests are disabled.', 30000);
out.refused = true;
return out;

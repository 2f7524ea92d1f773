// Network page in the real window: interfaces, gateway, listening sockets and
// the tests tab (127.0.0.1 only; 1.1.1.1 must be refused under local-only).
const T = window.__zorqTest;
const out = {};
const after = (text, label) => {
  const m = text.match(new RegExp(`${label}\\s*:?\\s*([^\\n\\t]+)`));
  return m ? m[1].trim() : null;
};

await T.go('network');
await T.waitText('Default gateway:');
await T.idle();
out.interfaces = T.rows();
out.gateway = after(T.text(), 'Default gateway:');

await T.tab('Connections & ports');
await T.select('Protocol filter', 'listen');
await T.idle();
out.listening = T.rows();

await T.tab('Tests');
await T.type('Host', '127.0.0.1');
await T.click('Ping');
await T.waitText('Packet loss', 30000);
out.loss = after(T.text(), 'Packet loss');

await T.type('Host', '1.1.1.1');
await T.click('Ping');
await T.waitText('Local-only mode is enabled (App Settings → Privacy); internet tests are disabled.', 30000);
out.refused = true;
return out;

// Developer Toolkit against the real program: PATH, the global Git settings
// and the update check under local-only.
const T = window.__zorqTest;
const out = {};
await T.go('devtools');
await T.tab('Environment & PATH');
out.path_rows = T.rows('PATH inspection');
await T.tab('Git & SSH');
await T.click('All global settings');
out.git_rows = T.rows('Git configuration');
await T.tab('Health');
await T.waitText('Tool update check');
await T.idle();
const main = document.querySelector('main').innerText;
out.local_only = main.includes('Local-only mode is enabled (App Settings → Privacy); internet tests are disabled.');
return out;

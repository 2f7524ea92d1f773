// About & Help in the real window: the rows of the version card.
const T = window.__zorqTest;
await T.go('about');
await T.waitText('Installed package', 120_000);
const row = (label) => {
  const dt = [...document.querySelectorAll('main dt')].find((d) => d.textContent.trim() === label);
  return dt ? dt.nextElementSibling.textContent.trim() : null;
};
return {
  version: row('Version'),
  build: row('Build'),
  config: row('Configuration'),
  data: row('Data'),
  pkg: row('Installed package'),
  troubleshooting: [...document.querySelectorAll('main section')].find((s) => s.querySelector('h2')?.textContent.trim() === 'Troubleshooting')?.querySelectorAll('dt').length ?? 0,
};

// Alerts in the real window: mark all read, then clear read.
const T = window.__zorqTest;
const { until, query } = T;
const out = {};

await T.go('alerts');
await T.waitText('Mark all read');
out.before = (await query('alerts.list')).unread;
await T.click('Mark all read');
await T.waitText('All notifications marked as read');
out.bell = await until('the bell at 0', () => document.querySelector('[aria-label^="Alerts: "]')?.getAttribute('aria-label') === 'Alerts: 0 unread' && 'Alerts: 0 unread', 30000)
  .catch(() => document.querySelector('[aria-label^="Alerts: "]')?.getAttribute('aria-label'));
out.badge = await until('the header badge', () => /(^|\s)0 unread/i.test(document.querySelector('main').innerText), 30000).catch(() => false);
await T.click('Clear read');
await T.waitText('No notifications.');
out.cleared = true;
return out;

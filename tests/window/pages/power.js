// The Power page in the real window: what the Battery tab shows.
const t = window.__zorqTest;
await t.go('power');
await t.idle();
const text = t.text();
return {
  noBattery: text.includes('No battery detected (desktop computer or virtual machine). Battery metrics are not shown.'),
  tiles: ['Charge rate', 'Discharge rate', 'Time remaining', 'Time to full'].filter((w) => text.includes(w)),
  charts: text.includes('Power draw (live)') && text.includes('Battery history & degradation'),
};

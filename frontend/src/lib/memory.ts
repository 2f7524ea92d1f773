/**
 * Tells the window's web process that another page is shown: once it has
 * settled, the process collects what the page before left behind and gives
 * the memory back to the system (the window's web extension). Outside the
 * window (a browser, the tests) there is no such function and nothing runs.
 */
export function pageShown(): void {
  const settle = (window as { __zorqSettle?: unknown }).__zorqSettle;
  if (typeof settle === 'function') settle();
}

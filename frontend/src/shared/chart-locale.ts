// uPlot formats numbers in the page's language as it loads; a language tag
// the script engine refuses (the web view reports "C" under LANG=C) would
// make that throw, and every page with a chart with it. Such a tag reads as
// the program's own "en-US". Imported ahead of uPlot.
function refused(tag: string): boolean {
  try {
    Intl.getCanonicalLocales(tag);
    return false;
  } catch {
    return true;
  }
}

if (typeof navigator !== 'undefined' && refused(navigator.language)) {
  Object.defineProperty(navigator, 'language', { configurable: true, get: () => 'en-US' });
}

export {};

// uPlot formats numbers in the page's language; a language tag the script
// engine refuses (the web view reports "C" under LANG=C) would make that
// throw, and every page with a chart with it. Such a tag reads as the
// program's own "en-US". Checked at the first read only: the check loads
// the locale tables, which nothing may need. Imported ahead of uPlot.
function refused(tag: string): boolean {
  try {
    Intl.getCanonicalLocales(tag);
    return false;
  } catch {
    return true;
  }
}

if (typeof navigator !== 'undefined') {
  const had =
    Object.getOwnPropertyDescriptor(navigator, 'language') ??
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(navigator) as object, 'language');
  let language: string | null = null;
  Object.defineProperty(navigator, 'language', {
    configurable: true,
    get: () => {
      if (language === null) {
        const tag = had?.get ? String(had.get.call(navigator)) : String(had?.value ?? '');
        language = refused(tag) ? 'en-US' : tag;
      }
      return language;
    },
  });
}

export {};

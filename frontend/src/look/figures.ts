// Figures as the page's languages group them. The page's languages are asked rather than the
// script engine's default locale, which under a C locale is its POSIX form and groups nothing.
export function groupedNumber(value: unknown): string {
  const figure = typeof value === 'number' && Number.isFinite(value) ? value : 0;
  return figure.toLocaleString(pageLocales());
}

// A C locale names no language (the page is told "C", which is no language tag): its figures read
// as its texts do, in American English.
function pageLocales(): string[] {
  const named = typeof navigator === 'undefined' ? [] : [...(navigator.languages ?? [navigator.language])];
  const usable = named.filter((tag) => {
    try {
      return Intl.getCanonicalLocales(tag).length > 0;
    } catch {
      return false;
    }
  });
  return usable.length > 0 ? usable : ['en-US'];
}

// Figures as the page's locale groups them. The page's languages are asked rather than the
// script engine's default locale: under a C locale the engine takes its POSIX form, which groups
// nothing, while the page's language is then American English.
export function groupedNumber(value: unknown): string {
  const figure = typeof value === 'number' && Number.isFinite(value) ? value : 0;
  return figure.toLocaleString(pageLocales());
}

function pageLocales(): readonly string[] | undefined {
  const languages = typeof navigator === 'undefined' ? undefined : navigator.languages;
  return languages && languages.length > 0 ? languages : undefined;
}

// Set by vite.config.ts: true for the development server and for builds in mode "preview".
declare const __ZARN_PREVIEW__: boolean;

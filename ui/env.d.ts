// Values the bundler writes into the interface at build time (vite.config.ts `define`).

/** The application version, from package.json (the native build reads the same number from CMake's project()). */
declare const __APP_VERSION__: string;

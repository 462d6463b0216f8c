// Serves the built interface (ui/dist) on the loopback for browser-simulator mode, with the same
// content security policy as the window. Prints the address and runs until interrupted.
import { startStaticServer } from '../tests/e2e/static-server.mjs';

const port = Number(process.env.TAVRIN_UI_PORT ?? 5173);
const policy = [
  "default-src 'self'",
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' asset: data:",
  'connect-src ipc: http://ipc.localhost http://localhost:* http://127.0.0.1:*',
].join('; ');
const server = await startStaticServer(new URL('../ui/dist', import.meta.url).pathname, {
  port,
  headers: { 'Content-Security-Policy': policy },
});
console.log(`TAVRIN PDV (modo navegador simulado): abra ${server.url}/ no navegador`);
const stop = async () => {
  await server.close();
  process.exit(0);
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);

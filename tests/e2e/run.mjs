#!/usr/bin/env node
// Browser end-to-end runner: checks the built interface (ui/dist, made by `npx vite build`),
// serves it on a free loopback port and runs every tests/e2e/*.spec.mjs with node's test runner
// against Debian's Chromium. Extra arguments name spec files to run instead of all of them.
import { spawn } from 'node:child_process';
import { access, readdir } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { CHROMIUM_PATH } from './browser.mjs';
import { checkBundleLayout } from './bundle-layout.mjs';
import { startStaticServer } from './static-server.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '../..');
const dist = join(repo, 'ui/dist');

// The desktop window's content security policy, so the browser tests catch a bundle the window
// would refuse (inline scripts, eval, fetching its own files). E2E_ERP_ORIGIN adds the ERP origin.
const erpOrigin = process.env.E2E_ERP_ORIGIN ?? '';
export const CONTENT_SECURITY_POLICY = [
  "default-src 'self'",
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' asset: data:",
  `connect-src ipc: http://ipc.localhost http://localhost:* http://127.0.0.1:*${erpOrigin ? ` ${erpOrigin}` : ''}`,
].join('; ');

async function main() {
  try {
    await access(join(dist, 'index.html'));
  } catch {
    console.error('e2e: ui/dist/index.html not found; build the interface first (npx vite build)');
    return 2;
  }
  try {
    await access(CHROMIUM_PATH);
  } catch {
    console.error(`e2e: ${CHROMIUM_PATH} not found; install Debian's chromium (scripts/setup)`);
    return 2;
  }
  const { problems } = await checkBundleLayout(dist);
  if (problems.length) {
    console.error(`e2e: ui/dist does not have the embedded layout:\n  ${problems.join('\n  ')}`);
    return 1;
  }

  const requested = process.argv.slice(2).map((file) => resolve(file));
  const specs = requested.length
    ? requested
    : (await readdir(here)).filter((name) => name.endsWith('.spec.mjs')).sort().map((name) => join(here, name));
  if (!specs.length) {
    console.error('e2e: no spec files found');
    return 1;
  }

  const server = await startStaticServer(dist, { headers: { 'Content-Security-Policy': CONTENT_SECURITY_POLICY } });
  console.log(`e2e: serving ui/dist at ${server.url}`);
  try {
    return await new Promise((done, fail) => {
      const child = spawn(process.execPath, ['--test', '--test-concurrency=1', ...specs], {
        cwd: repo,
        stdio: 'inherit',
        env: { ...process.env, E2E_BASE_URL: server.url },
      });
      child.once('error', fail);
      child.once('exit', (code, signal) => done(signal ? 1 : (code ?? 1)));
    });
  } finally {
    await server.close();
  }
}

process.exitCode = await main();

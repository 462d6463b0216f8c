// The ERP stand-in for end-to-end tests: started on a free loopback port (binary from ERP_SIM_BIN,
// default build/erp-sim), with its control endpoints (/__sim/…) at hand and stop/start for outages.
import { spawn } from 'node:child_process';
import { access } from 'node:fs/promises';
import { createServer } from 'node:net';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const ERP_SIM_BIN = resolve(repo, process.env.ERP_SIM_BIN || 'build/erp-sim');
const DEMO_DATA = resolve(repo, 'erp-sim/demo-data.json');

/** Demo logins of the stand-in's data file. */
export const OPERATOR = { email: 'operador@aurora.demo', password: 'caixa-demo-2026' };
/** The manager: may reprocess events and reset the device (`sync.reprocess`, `terminal.reset`). */
export const MANAGER = { email: 'gerente@aurora.demo', password: 'gerente-demo-2026' };

function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

async function waitForHealth(origin, child, timeoutMs = 10_000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`erp-sim ended early (exit ${child.exitCode})`);
    try {
      const response = await fetch(`${origin}/api/health`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((next) => setTimeout(next, 50));
  }
  throw new Error(`erp-sim did not answer ${origin}/api/health within ${timeoutMs} ms`);
}

/**
 * Starts the stand-in. Resolves to { origin, apiBase, control(path, body), get(path), stop(), start() };
 * `stop` ends the process (the ERP becomes unreachable) and `start` brings it back on the same port with
 * the demo state.
 */
export async function startErpSim() {
  try {
    await access(ERP_SIM_BIN);
  } catch {
    throw new Error(`erp-sim binary not found at ${ERP_SIM_BIN}: build the erp-sim target or set ERP_SIM_BIN`);
  }
  const port = await freePort();
  const origin = `http://127.0.0.1:${port}`;
  let child;
  let output = '';

  const start = async () => {
    // The data file of the tree under test, whichever build of the stand-in runs.
    child = spawn(ERP_SIM_BIN, ['--port', String(port), '--data', DEMO_DATA], { stdio: ['ignore', 'pipe', 'pipe'] });
    child.stdout.on('data', (chunk) => {
      output += chunk;
    });
    child.stderr.on('data', (chunk) => {
      output += chunk;
    });
    try {
      await waitForHealth(origin, child);
    } catch (error) {
      child.kill('SIGKILL');
      throw new Error(`${error.message}\n${output}`);
    }
  };

  const stop = async () => {
    if (!child || child.exitCode !== null || child.signalCode !== null) return;
    const ended = new Promise((done) => child.once('exit', done));
    // An outage as the terminal sees it: the process is gone at once.
    child.kill('SIGKILL');
    await ended;
  };

  const control = async (path, body = {}) => {
    const response = await fetch(`${origin}${path}`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(body),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(`erp-sim ${path} answered ${response.status}: ${text}`);
    return text ? JSON.parse(text) : null;
  };

  const get = async (path) => {
    const response = await fetch(`${origin}${path}`);
    if (!response.ok) throw new Error(`erp-sim ${path} answered ${response.status}`);
    return response.json();
  };

  await start();
  return { origin, apiBase: `${origin}/api`, port, control, get, stop, start, output: () => output };
}

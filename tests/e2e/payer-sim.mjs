// The simulated Payer checkout for end-to-end tests: started on a free loopback port (binary from
// PAYER_SIM_BIN, default build/payer-sim), with its control switches (/__sim/…) at hand.
import { spawn } from 'node:child_process';
import { access } from 'node:fs/promises';
import { createServer } from 'node:net';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const PAYER_SIM_BIN = resolve(repo, process.env.PAYER_SIM_BIN || 'build/payer-sim');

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

async function waitUntilListening(origin, child, timeoutMs = 10_000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`payer-sim ended early (exit ${child.exitCode})`);
    try {
      const response = await fetch(`${origin}/__sim/state`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((next) => setTimeout(next, 50));
  }
  throw new Error(`payer-sim did not answer ${origin}/__sim/state within ${timeoutMs} ms`);
}

/**
 * Starts the checkout (`options.loggedOut`: no operator logged in). Resolves to
 * { origin, port, control(path, body), state(), stop(), output() }; `origin` is the address to configure as
 * the terminal's Payer endpoint. `control('/__sim/next', { pendingQueries: -1 })` and the other switches are
 * listed in payer-sim/README.md.
 */
export async function startPayerSim(options = {}) {
  try {
    await access(PAYER_SIM_BIN);
  } catch {
    throw new Error(`payer-sim binary not found at ${PAYER_SIM_BIN}: build the payer-sim target or set PAYER_SIM_BIN`);
  }
  const port = await freePort();
  const origin = `http://127.0.0.1:${port}`;
  const args = ['--port', String(port), ...(options.loggedOut ? ['--logged-out'] : [])];
  const child = spawn(PAYER_SIM_BIN, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (chunk) => {
    output += chunk;
  });
  child.stderr.on('data', (chunk) => {
    output += chunk;
  });
  try {
    await waitUntilListening(origin, child);
  } catch (error) {
    child.kill('SIGKILL');
    throw new Error(`${error.message}\n${output}`);
  }

  const control = async (path, body = {}) => {
    const response = await fetch(`${origin}${path}`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(body),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(`payer-sim ${path} answered ${response.status}: ${text}`);
    return text ? JSON.parse(text) : null;
  };

  const state = async () => {
    const response = await fetch(`${origin}/__sim/state`);
    if (!response.ok) throw new Error(`payer-sim /__sim/state answered ${response.status}`);
    return response.json();
  };

  const stop = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    const ended = new Promise((done) => child.once('exit', done));
    child.kill('SIGTERM');
    await ended;
  };

  return { origin, port, control, state, stop, output: () => output };
}

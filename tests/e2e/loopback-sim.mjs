// Loopback simulators (TEF integrator, Payer checkout) for end-to-end tests: started on a free port, waited
// for until their state answers, with their control switches (/__sim/…) at hand.
import { spawn } from 'node:child_process';
import { access } from 'node:fs/promises';
import { createServer } from 'node:net';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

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

async function waitUntilListening(name, origin, child, timeoutMs = 10_000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`${name} ended early (exit ${child.exitCode})`);
    try {
      const response = await fetch(`${origin}/__sim/state`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((next) => setTimeout(next, 50));
  }
  throw new Error(`${name} did not answer ${origin}/__sim/state within ${timeoutMs} ms`);
}

/**
 * Starts the simulator `name` from `bin` on a free loopback port with `args` after `--port N`. Resolves to
 * { origin, port, control(path, body), state(), stop(), output() }.
 */
export async function startLoopbackSim({ name, bin, binVariable, args = [] }) {
  try {
    await access(bin);
  } catch {
    throw new Error(`${name} binary not found at ${bin}: build the ${name} target or set ${binVariable}`);
  }
  const port = await freePort();
  const origin = `http://127.0.0.1:${port}`;
  const child = spawn(bin, ['--port', String(port), ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (chunk) => {
    output += chunk;
  });
  child.stderr.on('data', (chunk) => {
    output += chunk;
  });
  try {
    await waitUntilListening(name, origin, child);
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
    if (!response.ok) throw new Error(`${name} ${path} answered ${response.status}: ${text}`);
    return text ? JSON.parse(text) : null;
  };

  const state = async () => {
    const response = await fetch(`${origin}/__sim/state`);
    if (!response.ok) throw new Error(`${name} /__sim/state answered ${response.status}`);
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

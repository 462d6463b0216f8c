// The simulated Payer checkout for end-to-end tests (binary from PAYER_SIM_BIN, default build/payer-sim).
import { resolve } from 'node:path';
import { repo, startLoopbackSim } from './loopback-sim.mjs';

export const PAYER_SIM_BIN = resolve(repo, process.env.PAYER_SIM_BIN || 'build/payer-sim');

/**
 * Starts the checkout (`options.loggedOut`: no operator logged in); `origin` is the terminal's Payer endpoint.
 * `control('/__sim/next', { pendingQueries: -1 })` and the other switches are listed in payer-sim/README.md.
 */
export function startPayerSim(options = {}) {
  return startLoopbackSim({
    name: 'payer-sim',
    bin: PAYER_SIM_BIN,
    binVariable: 'PAYER_SIM_BIN',
    args: options.loggedOut ? ['--logged-out'] : [],
  });
}

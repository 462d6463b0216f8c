// The simulated TEF integrator for end-to-end tests (binary from TEF_SIM_BIN, default build/tef-sim).
import { resolve } from 'node:path';
import { repo, startLoopbackSim } from './loopback-sim.mjs';

export const TEF_SIM_BIN = resolve(repo, process.env.TEF_SIM_BIN || 'build/tef-sim');

/**
 * Starts the integrator (`options.token`: the bearer token it requires); `origin` is the address to configure
 * as the terminal's "Endereço do integrador".
 */
export function startTefSim(options = {}) {
  return startLoopbackSim({
    name: 'tef-sim',
    bin: TEF_SIM_BIN,
    binVariable: 'TEF_SIM_BIN',
    args: options.token ? ['--token', options.token] : [],
  });
}

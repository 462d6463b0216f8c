// TEF members that need no integrator: the placeholder used while no TEF is configured, and the homologation
// TEF that approves every positive charge without hardware.
import type { DeviceHealth, TefAuthorization, TefRequest, TefTerminal } from './types';

export const TEF_NOT_CONFIGURED_MESSAGE = 'TEF ainda não configurado';

export class UnconfiguredTef implements TefTerminal {
  async authorize(_request: TefRequest): Promise<TefAuthorization> {
    throw new Error(TEF_NOT_CONFIGURED_MESSAGE);
  }

  async cancel(_transactionId: string): Promise<void> {
    throw new Error(TEF_NOT_CONFIGURED_MESSAGE);
  }

  async health(): Promise<DeviceHealth> {
    return {
      kind: 'TEF',
      name: 'TEF não configurado',
      status: 'NOT_CONFIGURED',
      message: 'Porta preparada para integração homologada futura.',
    };
  }

  async disconnect(): Promise<void> {}
}

export class HomologationTef implements TefTerminal {
  private readonly now: () => number;

  constructor(now: () => number = Date.now) {
    this.now = now;
  }

  async authorize(request: TefRequest): Promise<TefAuthorization> {
    if (!(request.amount > 0)) throw new Error('Valor inválido para o TEF');
    return {
      transactionId: `SIM-${request.idempotencyKey}`,
      authorizationCode: String(Math.trunc(this.now())).slice(-8),
    };
  }

  async cancel(_transactionId: string): Promise<void> {}

  async health(): Promise<DeviceHealth> {
    return { kind: 'TEF', name: 'TEF de homologação', status: 'SIMULATED' };
  }

  async disconnect(): Promise<void> {}
}

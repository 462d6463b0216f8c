// Watches one device set: the six health reports in a fixed order, and one disconnect for all members.
import type { DeviceHealth, DeviceMember, DeviceSet } from './types';

const ORDER: readonly (keyof DeviceSet)[] = [
  'barcodeScanner', 'thermalPrinter', 'cashDrawer', 'scale', 'customerDisplay', 'tef',
];

/** How the operator reads each member's name in a failure. */
const MEMBER_NAMES: Readonly<Record<keyof DeviceSet, string>> = {
  barcodeScanner: 'Leitor de código de barras',
  thermalPrinter: 'Impressora',
  cashDrawer: 'Gaveta',
  scale: 'Balança',
  customerDisplay: 'Display do cliente',
  tef: 'TEF',
};

/** A failure's own text: an error's message, or a plain message string (the host rejects with those). */
function reasonText(reason: unknown): string {
  if (reason instanceof Error && reason.message) return reason.message;
  if (typeof reason === 'string' && reason) return reason;
  return 'falha sem mensagem';
}

/**
 * The one failure of a disconnect in which members failed: its message names every failing member with its
 * own message, in the hub's order; `errors` holds the members' failures as they came.
 */
export function disconnectFailure(failures: readonly [keyof DeviceSet, unknown][]): AggregateError {
  const parts = failures.map(([key, reason]) => `${MEMBER_NAMES[key]}: ${reasonText(reason)}`);
  const message = failures.length === 1
    ? `Falha ao desconectar ${parts[0]}`
    : `Falha ao desconectar ${failures.length} dispositivos. ${parts.join('; ')}`;
  return new AggregateError(failures.map(([, reason]) => reason), message);
}

export class DeviceHub {
  readonly devices: DeviceSet;

  constructor(devices: DeviceSet) {
    this.devices = devices;
  }

  private members(): DeviceMember[] {
    return ORDER.map((key) => this.devices[key]);
  }

  /** The six reports, checked at once; one rejected check rejects the whole call. */
  health(): Promise<DeviceHealth[]> {
    return Promise.all(this.members().map((member) => member.health()));
  }

  /**
   * Disconnects the six members at once and completes when all have; when any failed, it then rejects with
   * one failure that reports every failing member (see disconnectFailure).
   */
  async disconnect(): Promise<void> {
    const outcomes = await Promise.allSettled(this.members().map((member) => member.disconnect()));
    const failures = outcomes.flatMap((outcome, index): [keyof DeviceSet, unknown][] =>
      outcome.status === 'rejected' ? [[ORDER[index], outcome.reason]] : []);
    if (failures.length > 0) throw disconnectFailure(failures);
  }
}

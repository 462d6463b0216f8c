// Watches one device set: the six health reports in a fixed order, and one disconnect for all members.
import type { DeviceHealth, DeviceMember, DeviceSet } from './types';

const ORDER: readonly (keyof DeviceSet)[] = [
  'barcodeScanner', 'thermalPrinter', 'cashDrawer', 'scale', 'customerDisplay', 'tef',
];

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

  /** Disconnects the six members at once; completes when all have, then passes on the first failure, if any. */
  async disconnect(): Promise<void> {
    const outcomes = await Promise.allSettled(this.members().map((member) => member.disconnect()));
    const failure = outcomes.find((outcome): outcome is PromiseRejectedResult => outcome.status === 'rejected');
    if (failure) throw failure.reason;
  }
}

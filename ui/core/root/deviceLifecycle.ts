// The device set's life cycle at the root: the scanner is listened to only while the sale workspace is on
// screen, and a replaced device set is disconnected (its failures logged, never thrown at the operator).
import { failureMessage } from '../errors/failureMessage';
import { DeviceHub } from '../../devices/DeviceHub';
import type { DeviceSet } from '../../devices/types';
import type { RootCore, RootState } from './rootState';

export const DEVICE_DISCONNECT_FAILURE = 'Falha ao desconectar dispositivos';

export class DeviceLifecycle {
  private hubValue: DeviceHub;
  private barcodeOff: (() => void) | undefined;
  /** The device set whose scanner is listened to: the current one while the workspace is shown. */
  private scanningDevices: DeviceSet | undefined;
  /** The device set the hub watches; replacing it disconnects the old set. */
  private hubDevices: DeviceSet | undefined;

  constructor(private readonly core: RootCore, private readonly workspaceShown: (state: RootState) => boolean) {
    this.hubValue = new DeviceHub(core.state().devices);
  }

  get hub(): DeviceHub {
    return this.hubValue;
  }

  /** Follows the state: scanner subscription and the hub of the device set in force. */
  reconcile(s: RootState): void {
    // Scanner reads are taken only while the sale workspace is shown: on the other screens the operator types
    // credentials and settings, and a keyboard-wedge scanner without a listener lets every key through.
    const scanningDevices = this.workspaceShown(s) ? s.devices : undefined;
    if (this.scanningDevices !== scanningDevices) {
      this.barcodeOff?.();
      this.barcodeOff = scanningDevices?.barcodeScanner.onBarcode((code) => this.receiveBarcode(code));
      this.scanningDevices = scanningDevices;
    }

    if (this.hubDevices !== s.devices) {
      const previousHub = this.hubValue;
      this.hubValue = new DeviceHub(s.devices);
      if (this.hubDevices) {
        void previousHub.disconnect().catch((error: unknown) =>
          this.core.log('WARN', 'device', failureMessage(error, DEVICE_DISCONNECT_FAILURE)));
      }
      this.hubDevices = s.devices;
    }
  }

  stop(): void {
    this.barcodeOff?.();
    this.barcodeOff = undefined;
    this.scanningDevices = undefined;
    this.hubDevices = undefined;
  }

  private receiveBarcode(code: string): void {
    const s = this.core.state();
    if (!this.workspaceShown(s)) return;
    this.core.set({
      barcode: { code, sequence: s.barcode.sequence + 1 },
      notice: `Código ${code} recebido pelo leitor.`,
    });
    void this.core.log('INFO', 'hardware.barcode', 'Código de barras recebido', { barcode: code });
  }
}

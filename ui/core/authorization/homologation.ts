// Whether the terminal takes payments for real: while a payment device is simulated, an approved payment
// charged nobody, and every screen and printed receipt says so.
import { buildHardware, type HardwareSettings } from '../../devices/buildHardware';
import type { DeviceSet } from '../../devices/types';

export const HOMOLOGATION_TEXT = 'MODO HOMOLOGAÇÃO — pagamentos simulados';

/** The part of the configuration that chooses the payment devices. */
export interface PaymentDeviceSettings {
  tefMode?: string | null;
}

/** Payment modes that approve without any acquirer behind them. */
const SIMULATED_PAYMENT_MODES: readonly string[] = ['SIMULATED'];

export function paymentsSimulated(configuration: PaymentDeviceSettings | null | undefined): boolean {
  return SIMULATED_PAYMENT_MODES.includes(configuration?.tefMode ?? '');
}

/** The device set for a configuration; while its payments are simulated, every printed document says so. */
export function terminalHardware(settings: HardwareSettings): DeviceSet {
  return buildHardware(settings, { receiptNotice: paymentsSimulated(settings) ? HOMOLOGATION_TEXT : null });
}

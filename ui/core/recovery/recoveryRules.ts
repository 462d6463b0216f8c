// Rules of the recovery screen's reset (also used by the settings panel's reset box).

/** "RESETAR-" and the last six characters of the device id in upper case (recovery, settings and store reset). */
export function resetConfirmationCode(deviceId: string): string {
  return `RESETAR-${deviceId.slice(-6).toLocaleUpperCase('pt-BR')}`;
}

export const MIN_RESET_REASON_LENGTH = 3;

/** Whether the recovery screen's reset button may be pressed. */
export function canResetAsNew(input: {
  busy: boolean;
  online: boolean;
  reason: string;
  confirmation: string;
  deviceId: string;
}): boolean {
  return !input.busy
    && input.online
    && Array.from(input.reason.trim()).length >= MIN_RESET_REASON_LENGTH
    && input.confirmation.trim().toLocaleUpperCase('pt-BR') === resetConfirmationCode(input.deviceId);
}

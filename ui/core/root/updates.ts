// The application version and the update check the root runs for the configured channel.

/** Sent when a terminal is registered and reported by the update check. */
export const APP_VERSION: string = __APP_VERSION__;

export interface UpdateStatus {
  channel: string;
  status: 'PREPARED';
  currentVersion: string;
  message: string;
}

/** Updates are installed by hand from the downloads centre; the check answers at once for any channel. */
export function checkForUpdates(channel: string): UpdateStatus {
  return {
    channel,
    status: 'PREPARED',
    currentVersion: APP_VERSION,
    message:
      'Atualização manual pela Central de downloads. Instalação automática permanece desativada até a assinatura '
      + 'comercial do atualizador.',
  };
}

// Rules of the terminal shell's header.

/** The first letter of the operator's name in upper case (the badge the operator button shows before the name). */
export function operatorInitial(name: string | null | undefined): string {
  return (name ?? '').charAt(0).toLocaleUpperCase('pt-BR');
}

/** The outbox counters the header shows. */
export interface QueueCounters {
  pending: number;
  failed: number;
  deadLetter: number;
}

/**
 * The header's queue label: pending events, then those that failed and those the ERP refused for good
 * (a dead letter never passes unseen), each only when there is one.
 */
export function queueLabels({ pending, failed, deadLetter }: QueueCounters): { label: string; shortLabel: string } {
  const label = [`${pending} pendente(s)`];
  if (failed > 0) label.push(`${failed} com falha`);
  if (deadLetter > 0) label.push(`${deadLetter} em falha definitiva`);
  const troubled = failed + deadLetter;
  return {
    label: label.join(' · '),
    shortLabel: troubled > 0 ? `${pending} pend. · ${troubled} falha(s)` : `${pending} pend.`,
  };
}

/**
 * The update check's status as the diagnostics strip words it. Updates are installed by hand ("PREPARED":
 * nothing is downloaded on its own); a status this terminal does not know yet points to the device centre.
 */
export function updateStatusText(status: string | null | undefined): string {
  switch (status) {
    case 'PREPARED':
      return 'Atualização manual pela Central de downloads';
    default:
      return 'Atualização: veja a Central de dispositivos (F2)';
  }
}

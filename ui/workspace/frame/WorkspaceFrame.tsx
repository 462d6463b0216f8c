// The frame of the sale workspace: the notice line (cleared 3 s after it appears) and the content area that
// the sale, cash and history views will fill. Until selling lands, it names the configured unit and terminal
// and says plainly that selling is not available.
import { useEffect } from 'react';
import type { WorkspaceInputs } from '../../core/shell/workspaceSlot';

export const NOTICE_CLEAR_MS = 3_000;

/** Clears a notice `NOTICE_CLEAR_MS` after it appears; a new notice starts the time again. */
export function useNoticeClearing(notice: string, onNotice: (notice: string) => void): void {
  useEffect(() => {
    if (!notice) return undefined;
    const timer = setTimeout(() => onNotice(''), NOTICE_CLEAR_MS);
    return () => clearTimeout(timer);
  }, [notice, onNotice]);
}

export function WorkspaceFrame({ record, notice, onNotice }: WorkspaceInputs) {
  useNoticeClearing(notice, onNotice);
  const { businessUnitName, terminalName } = record.configuration;
  return (
    <section className="workspace-pending">
      {notice && <p className="workspace-notice" role="status">{notice}</p>}
      <span className="eyebrow">Terminal configurado</span>
      <h1>{businessUnitName || 'Unidade não informada'}</h1>
      <p className="workspace-terminal">{terminalName || 'Terminal sem nome'}</p>
      <p>A área de vendas ainda não está disponível nesta versão do PDV.</p>
    </section>
  );
}

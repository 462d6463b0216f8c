// A status indicator: a dot (grey; green with a glow when online, amber when offline) and its label. On
// narrow windows the header shows the short label instead; `attention` gives it a warning look.

export function StatusPill({
  state,
  label,
  shortLabel,
  attention = false,
}: {
  state: string;
  label: string;
  shortLabel?: string;
  attention?: boolean;
}) {
  return (
    <span className={`status-pill ${state.toLocaleLowerCase('pt-BR')}${attention ? ' attention' : ''}`} title={label}>
      <span className="status-dot" aria-hidden="true" />
      <span className="status-long">{label}</span>
      {shortLabel && <span className="status-short" aria-hidden="true">{shortLabel}</span>}
    </span>
  );
}

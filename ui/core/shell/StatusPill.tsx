// A status indicator: a dot (grey; green with a glow when online, amber when offline) and its label.

export function StatusPill({ state, label }: { state: string; label: string }) {
  return (
    <span className={`status-pill ${state.toLocaleLowerCase('pt-BR')}`}>
      <span className="status-dot" aria-hidden="true" />
      {label}
    </span>
  );
}

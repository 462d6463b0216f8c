// A status indicator: a dot (grey; green with a glow when online, amber when offline) and its label. On
// narrow windows the header shows the short label instead; `attention` gives it a warning look; a `tone`
// (ui/core/tone) colours the text and the dot instead.
import { toneClass, type Tone } from '../tone/tone';

export function StatusPill({
  state,
  label,
  shortLabel,
  attention = false,
  tone,
}: {
  state: string;
  label: string;
  shortLabel?: string;
  attention?: boolean;
  tone?: Tone;
}) {
  return (
    <span className={`status-pill ${state.toLocaleLowerCase('pt-BR')}${attention ? ' attention' : ''}${tone ? ` ${toneClass(tone)}` : ''}`} title={label}>
      <span className="status-dot" aria-hidden="true" />
      <span className="status-long">{label}</span>
      {shortLabel && <span className="status-short" aria-hidden="true">{shortLabel}</span>}
    </span>
  );
}

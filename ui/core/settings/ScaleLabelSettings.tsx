// The scale label layout in the device centre: where the product code and the value sit in the labels the
// shop's scales print, and whether the value is the price or the weight. Kept on this computer (beside the
// scale it describes) as soon as "Salvar layout da etiqueta" is pressed.
import { useState } from 'react';
import {
  loadScaleLabelLayout,
  saveScaleLabelLayout,
  scaleLayoutProblem,
  type ScaleLabelLayout,
  type ScaleValueKind,
} from '../../devices/scaleLabel';

export const SCALE_LAYOUT_SAVED = 'Layout da etiqueta de balança salvo neste terminal.';
export const SCALE_LAYOUT_NOT_AUTHORIZED = 'Layout da etiqueta não salvo: a mudança exige a autorização do gestor.';

/** The layout as a sample label: "2", C for the product code, 0 for ignored digits, V for the value, D. */
export function layoutSample(layout: ScaleLabelLayout): string {
  if (scaleLayoutProblem(layout)) return '';
  const filler = 11 - layout.codeLength - layout.valueLength;
  return `2${'C'.repeat(layout.codeLength)}${'0'.repeat(filler)}${'V'.repeat(layout.valueLength)}D`;
}

/** `authorize`: the manager's authorisation, asked before a changed layout is kept. */
export function ScaleLabelSettings({ authorize }: { authorize: () => Promise<boolean> }) {
  const [layout, setLayout] = useState<ScaleLabelLayout>(() => loadScaleLabelLayout());
  const [notice, setNotice] = useState<{ ok: boolean; text: string } | null>(null);
  const edit = <K extends keyof ScaleLabelLayout>(key: K, value: ScaleLabelLayout[K]) => {
    setLayout({ ...layout, [key]: value });
    setNotice(null);
  };
  const whole = (text: string) => (text.trim() === '' ? 0 : Number(text));
  const save = async () => {
    try {
      if (!(await authorize())) {
        setNotice({ ok: false, text: SCALE_LAYOUT_NOT_AUTHORIZED });
        return;
      }
      saveScaleLabelLayout(layout);
      setNotice({ ok: true, text: SCALE_LAYOUT_SAVED });
    } catch (error) {
      setNotice({ ok: false, text: error instanceof Error ? error.message : String(error) });
    }
  };
  const problem = scaleLayoutProblem(layout);
  return (
    <fieldset className="scale-label-settings">
      <legend>Etiquetas de balança (EAN-13 iniciado por 2)</legend>
      <label>
        Dígitos do código do produto
        <input type="number" min={1} max={10} value={layout.codeLength} onChange={(event) => edit('codeLength', whole(event.target.value))} />
      </label>
      <label>
        A etiqueta traz
        <select value={layout.valueKind} onChange={(event) => edit('valueKind', event.target.value as ScaleValueKind)}>
          <option value="PRICE">Preço</option>
          <option value="WEIGHT">Peso</option>
        </select>
      </label>
      <label>
        Dígitos do valor
        <input type="number" min={1} max={10} value={layout.valueLength} onChange={(event) => edit('valueLength', whole(event.target.value))} />
      </label>
      <label>
        Casas decimais do valor
        <input type="number" min={0} max={3} value={layout.valueDecimals} onChange={(event) => edit('valueDecimals', whole(event.target.value))} />
      </label>
      <p className="scale-label-sample">{problem ?? `Etiqueta: ${layoutSample(layout)}`}</p>
      <button type="button" className="secondary" disabled={problem !== null} onClick={save}>Salvar layout da etiqueta</button>
      {notice && <p className={notice.ok ? 'success' : 'error'} role={notice.ok ? 'status' : 'alert'}>{notice.text}</p>}
    </fieldset>
  );
}

// The scale label layout in the device centre: where the product code and the value sit in the labels the
// shop's scales print, and whether the value is the price or the weight. Part of the terminal's configuration:
// it is saved with the other device settings ("Salvar configurações", with the manager's PIN when it changed).
import {
  scaleLabelLayoutOf,
  scaleLabelSettings,
  scaleLayoutProblem,
  type ScaleLabelLayout,
  type ScaleLabelSettings as LayoutFields,
  type ScaleValueKind,
} from '../../devices/scaleLabel';

/** The layout as a sample label: "2", C for the product code, 0 for ignored digits, V for the value, D. */
export function layoutSample(layout: ScaleLabelLayout): string {
  if (scaleLayoutProblem(layout)) return '';
  const filler = 11 - layout.codeLength - layout.valueLength;
  return `2${'C'.repeat(layout.codeLength)}${'0'.repeat(filler)}${'V'.repeat(layout.valueLength)}D`;
}

/** `draft`: the configuration being edited; `onChange`: the layout's fields after a change. */
export function ScaleLabelSettings({ draft, onChange }: { draft: LayoutFields; onChange(fields: Required<LayoutFields>): void }) {
  const layout = scaleLabelLayoutOf(draft, { keepUnusable: true });
  const edit = <K extends keyof ScaleLabelLayout>(key: K, value: ScaleLabelLayout[K]) => onChange(scaleLabelSettings({ ...layout, [key]: value }));
  const whole = (text: string) => (text.trim() === '' ? 0 : Number(text));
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
      <p className={problem ? 'scale-label-sample error' : 'scale-label-sample'} role={problem ? 'alert' : undefined}>
        {problem ?? `Etiqueta: ${layoutSample(layout)}`}
      </p>
    </fieldset>
  );
}

import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_SCALE_LABEL_LAYOUT, type ScaleLabelSettings as LayoutFields } from '../../devices/scaleLabel';
import { layoutSample, ScaleLabelSettings } from './ScaleLabelSettings';

afterEach(cleanup);

/** The panel's part: a draft that takes the fields the section hands back. */
function Draft({ initial, changes }: { initial: LayoutFields; changes: (fields: LayoutFields) => void }) {
  const [draft, setDraft] = useState(initial);
  return (
    <ScaleLabelSettings
      draft={draft}
      onChange={(fields) => {
        changes(fields);
        setDraft({ ...draft, ...fields });
      }}
    />
  );
}

describe('scale label layout in the device centre', () => {
  it.each([
    [DEFAULT_SCALE_LABEL_LAYOUT, '2CCCCCCVVVVVD'],
    [{ codeLength: 4, valueKind: 'WEIGHT' as const, valueLength: 5, valueDecimals: 3 }, '2CCCC00VVVVVD'],
    [{ ...DEFAULT_SCALE_LABEL_LAYOUT, codeLength: 7 }, ''],
  ])('sample of %j: %s', (layout, sample) => {
    expect(layoutSample(layout)).toBe(sample);
  });

  it('shows the configuration\'s layout and hands every change to the draft, saying what does not fit', () => {
    const changes = vi.fn();
    render(<Draft initial={{ scaleLabelCodeLength: 5, scaleLabelValueLength: 6 }} changes={changes} />);
    expect(screen.getByText('Etiqueta: 2CCCCCVVVVVVD')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('A etiqueta traz'), { target: { value: 'WEIGHT' } });
    fireEvent.change(screen.getByLabelText('Casas decimais do valor'), { target: { value: '3' } });
    expect(changes).toHaveBeenLastCalledWith({
      scaleLabelCodeLength: 5, scaleLabelValueKind: 'WEIGHT', scaleLabelValueLength: 6, scaleLabelValueDecimals: 3,
    });

    fireEvent.change(screen.getByLabelText('Dígitos do código do produto'), { target: { value: '7' } });
    expect(screen.getByRole('alert').textContent).toBe('O código do produto e o valor juntos cabem em 11 dígitos da etiqueta.');
    expect(changes).toHaveBeenLastCalledWith(expect.objectContaining({ scaleLabelCodeLength: 7 }));
    expect(screen.queryByRole('button')).toBeNull();
  });
});

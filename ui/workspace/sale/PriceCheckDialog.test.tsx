import { cleanup, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { formatMoney } from '../format/format';
import { WorkspaceStore } from '../frame/WorkspaceStore';
import type { PriceCheckView } from '../frame/types';
import { workspaceInputs } from '../testing/fixtures';
import { PriceCheckDialog } from './PriceCheckDialog';

afterEach(cleanup);

describe('price check dialog', () => {
  const base = { name: 'Café Torrado 500g', sku: 'CAF-500', price: '17.5' };
  it.each<[string, PriceCheckView['product'], [string, string][]]>([
    ['no promotion: the price', base, [['Preço', formatMoney(17.5)]]],
    ['a promotion from the first unit: the promotional price first, the normal one below',
      { ...base, promotionalPrice: '15.75', promotionMinQuantity: '1' },
      [['Preço promocional', formatMoney(15.75)], ['Preço normal', formatMoney(17.5)]]],
    ['a promotion from 3 units: the price, then the promotional one from that quantity',
      { ...base, promotionalPrice: '15.75', promotionMinQuantity: '3' },
      [['Preço', formatMoney(17.5)], ['Preço promocional', `${formatMoney(15.75)} a partir de 3`]]],
    ['a price label: the price per kg, then what the label charges',
      { name: 'Banana Prata', sku: '1001', price: '5.99', label: { valueKind: 'PRICE', value: '12.34' } },
      [['Preço', formatMoney(5.99)], ['Valor da etiqueta', formatMoney(12.34)]]],
    ['a weight label: the price per kg, then the weight',
      { name: 'Banana Prata', sku: '1001', price: '5.99', label: { valueKind: 'WEIGHT', value: '0.75' } },
      [['Preço', formatMoney(5.99)], ['Peso da etiqueta', '0,75 kg']]],
  ])('%s', (_case, product, prices) => {
    const store = new WorkspaceStore(workspaceInputs(), { nextFrame: (work) => work() });
    store.set({ priceCheck: { product } });
    render(<PriceCheckDialog store={store} />);
    const answer = screen.getByLabelText('Produto consultado');
    const rows = within(answer).getAllByRole('term').map((term) => [term.textContent, term.nextElementSibling?.textContent]);
    expect(rows.filter(([term]) => !['Produto', 'Código', 'Estoque'].includes(String(term)))).toEqual(prices);
  });
});

// The price check dialog (F8): a code typed (or read by the scanner into its field) and Enter show the
// product's name, price and stock (and a scale label's price or weight); nothing is added to the sale. Escape or "Fechar" closes it.
import { useState, type FormEvent, type KeyboardEvent } from 'react';
import { runCommand } from '../../core/commands/command';
import { formatDateTime, formatMoney, formatNumber } from '../format/format';
import { useWorkspaceState } from '../frame/WorkspaceFrame';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import type { PriceCheckView } from '../frame/types';
import { checkPrice, closePriceCheckCommand } from './priceCheck';

export function PriceCheckDialog({ store }: { store: WorkspaceStore }) {
  const { priceCheck } = useWorkspaceState(store);
  return priceCheck === null ? null : <PriceCheckForm store={store} />;
}

function PriceCheckForm({ store }: { store: WorkspaceStore }) {
  const { priceCheck, busy } = useWorkspaceState(store);
  const [code, setCode] = useState('');
  const close = () => runCommand(closePriceCheckCommand, store);
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    await checkPrice(store, code);
    setCode('');
  };
  const onKeyDown = (event: KeyboardEvent) => {
    event.stopPropagation();
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
    }
  };
  const product = priceCheck?.product;
  return (
    <div className="modal-backdrop">
      <form className="price-check-dialog" role="dialog" aria-modal="true" aria-labelledby="price-check-title"
        onSubmit={(event) => void submit(event)} onKeyDown={onKeyDown}>
        <h2 id="price-check-title">Consulta de preço</h2>
        <label>
          Código do produto
          <input autoFocus autoComplete="off" value={code} placeholder="Leia ou digite o código" onChange={(event) => setCode(event.target.value)} />
        </label>
        {product && (
          <dl className="price-check-answer" aria-label="Produto consultado">
            <div><dt>Produto</dt><dd>{product.name}</dd></div>
            <div><dt>Código</dt><dd>{product.sku}</dd></div>
            <PriceRows product={product} />
            {product.label && (product.label.valueKind === 'PRICE'
              ? <div><dt>Valor da etiqueta</dt><dd className="price-check-label">{formatMoney(product.label.value)}</dd></div>
              : <div><dt>Peso da etiqueta</dt><dd className="price-check-label">{`${formatNumber(product.label.value)} kg`}</dd></div>)}
            <div>
              <dt>Estoque</dt>
              <dd>{product.stock === undefined
                ? 'Não informado no catálogo local'
                : `${formatNumber(product.stock)} (catálogo de ${formatDateTime(product.stockAsOf ?? undefined)})`}</dd>
            </div>
          </dl>
        )}
        {priceCheck?.message && <p className="price-check-message" role="alert">{priceCheck.message}</p>}
        <footer>
          <button type="button" className="secondary" onClick={close}>{closePriceCheckCommand.label}</button>
          <button type="submit" disabled={busy}>Consultar</button>
        </footer>
      </form>
    </div>
  );
}

type CheckedProduct = NonNullable<PriceCheckView['product']>;

/**
 * The price: with a promotion from the first unit, the promotional price and the normal one below it; with a
 * promotion from more units, the normal price and the promotional one from that quantity.
 */
function PriceRows({ product }: { product: CheckedProduct }) {
  const promotional = product.promotionalPrice;
  const minimum = Number(product.promotionMinQuantity ?? 1);
  if (promotional === undefined) return <div><dt>Preço</dt><dd className="price-check-price">{formatMoney(product.price)}</dd></div>;
  if (minimum <= 1) {
    return (
      <>
        <div><dt>Preço promocional</dt><dd className="price-check-price">{formatMoney(promotional)}</dd></div>
        <div><dt>Preço normal</dt><dd className="price-check-normal">{formatMoney(product.price)}</dd></div>
      </>
    );
  }
  return (
    <>
      <div><dt>Preço</dt><dd className="price-check-price">{formatMoney(product.price)}</dd></div>
      <div>
        <dt>Preço promocional</dt>
        <dd className="price-check-promotion">{`${formatMoney(promotional)} a partir de ${formatNumber(minimum)}`}</dd>
      </div>
    </>
  );
}

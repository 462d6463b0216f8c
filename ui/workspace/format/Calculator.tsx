// The calculator dialog: renders the keypad state of calculator.ts. Keys typed inside it stay inside it,
// so the workspace's window-level shortcuts never see them; Escape closes it.
import { useState, type KeyboardEvent } from 'react';
import { useModal } from '../../core/modal/useModal';
import {
  CALCULATOR_KEYS,
  calculatorKeyForKeyboard,
  displayText,
  initialCalculatorState,
  memoryLine,
  pressKey,
  type CalculatorKey,
} from './calculator';
import './calculator.css';

const KEY_CLASS: Partial<Record<CalculatorKey, string>> = {
  C: 'calculator-key clear',
  '⌫': 'calculator-key function',
  '%': 'calculator-key function',
  '±': 'calculator-key function',
  '÷': 'calculator-key operator',
  '×': 'calculator-key operator',
  '−': 'calculator-key operator',
  '+': 'calculator-key operator',
  '=': 'calculator-key equals',
};

export interface CalculatorProps {
  onClose: () => void;
}

export function Calculator({ onClose }: CalculatorProps) {
  const [state, setState] = useState(initialCalculatorState);
  // The dialog itself holds the focus, so typed digits reach the keypad; Escape closes it.
  const dialog = useModal<HTMLElement>({ onEscape: onClose, initialFocus: (root) => root });

  const press = (key: CalculatorKey) => setState((current) => pressKey(current, key));

  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    event.stopPropagation();
    const key = calculatorKeyForKeyboard(event.key);
    if (key === null) return;
    event.preventDefault(); // Enter on a focused key button would also click it
    press(key);
  };

  return (
    <div className="calculator-overlay">
      <section
        ref={dialog}
        className="calculator-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="calculator-title"
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        <header className="calculator-header">
          <h2 id="calculator-title">Calculadora</h2>
          <button type="button" className="secondary calculator-close" aria-label="Fechar calculadora" onClick={onClose}>
            ×
          </button>
        </header>
        <small className="calculator-memory">{memoryLine(state)}</small>
        <output className="calculator-display" aria-live="polite">
          {displayText(state.display)}
        </output>
        {state.error && (
          <p className="calculator-error" role="alert">
            {state.error}
          </p>
        )}
        <div className="calculator-keys">
          {CALCULATOR_KEYS.map((key) => (
            <button
              key={key}
              type="button"
              className={KEY_CLASS[key] ?? 'calculator-key'}
              onClick={() => press(key)}
            >
              {displayText(key)}
            </button>
          ))}
        </div>
      </section>
    </div>
  );
}

// The free four-operation keypad of the workspace. It touches nothing outside itself: each key turns one
// state into the next. Operations chain left to right as typed (no precedence).
//
//   key            | effect
//   ---------------+-----------------------------------------------------------------------------
//   C              | display "0", no operand, no operator, next digit continues
//   ⌫              | drop the last character; "" or "-" becomes "0"
//   ±, %           | negate / divide by 100 the displayed number
//   digit, "."     | append to the number being typed ("0" after an operator); a second "." is ignored
//   + − × ÷ =      | apply the stored operation when a new number was typed, store the key, start a new number
//   (any failure)  | show the message, forget operand and operator, start a new number

export type CalculatorOperator = '+' | '−' | '×' | '÷';
export type CalculatorDigit = '0' | '1' | '2' | '3' | '4' | '5' | '6' | '7' | '8' | '9';
export type CalculatorKey = CalculatorDigit | CalculatorOperator | 'C' | '⌫' | '%' | '±' | '.' | '=';

export interface CalculatorState {
  /** The number on screen as typed, with "." as decimal point. */
  display: string;
  operand: number | null;
  operator: CalculatorOperator | null;
  /** The next digit starts a new number. */
  startNew: boolean;
  error: string;
}

/** The keys in their on-screen order, four per row. */
export const CALCULATOR_KEYS: readonly CalculatorKey[] = Object.freeze([
  'C', '⌫', '%', '÷',
  '7', '8', '9', '×',
  '4', '5', '6', '−',
  '1', '2', '3', '+',
  '±', '0', '.', '=',
] as CalculatorKey[]);

export const initialCalculatorState: CalculatorState = Object.freeze({
  display: '0',
  operand: null,
  operator: null,
  startNew: false,
  error: '',
});

const OPERATORS: readonly string[] = ['+', '−', '×', '÷'];

class CalculationError extends Error {}

/** Twelve significant digits, written without a trailing zero ("0.333333333333", "0.3"). */
function rounded(value: number): number {
  return Number(value.toPrecision(12));
}

function written(value: number): string {
  return String(rounded(value));
}

export function applyOperation(operand: number, operator: CalculatorOperator, value: number): number {
  if (operator === '÷' && value === 0) throw new CalculationError('Não é possível dividir por zero');
  const result =
    operator === '+' ? operand + value : operator === '−' ? operand - value : operator === '×' ? operand * value : operand / value;
  if (!Number.isFinite(result)) throw new CalculationError('Resultado fora do limite');
  return rounded(result);
}

function typeCharacter(state: CalculatorState, key: CalculatorDigit | '.'): CalculatorState {
  const typing = state.startNew ? '0' : state.display;
  if (key === '.') {
    if (typing.includes('.')) return state;
    return { ...state, display: `${typing}.`, startNew: false };
  }
  const display = typing === '0' ? key : typing === '-0' ? `-${key}` : typing + key;
  return { ...state, display, startNew: false };
}

function operate(state: CalculatorState, key: CalculatorOperator | '='): CalculatorState {
  let value = Number(state.display);
  let display = state.display;
  if (state.operand !== null && state.operator !== null && !state.startNew) {
    try {
      value = applyOperation(state.operand, state.operator, value);
      display = String(value);
    } catch (error) {
      const message = error instanceof Error && error.message ? error.message : 'Erro de cálculo';
      return { ...state, error: message, operand: null, operator: null, startNew: true };
    }
  }
  return key === '='
    ? { ...state, display, operand: null, operator: null, startNew: true }
    : { ...state, display, operand: value, operator: key, startNew: true };
}

/** The state after one key. Every key first clears the error text. */
export function pressKey(current: CalculatorState, key: CalculatorKey): CalculatorState {
  const state = current.error ? { ...current, error: '' } : current;
  switch (key) {
    case 'C':
      return { ...initialCalculatorState };
    case '⌫': {
      const display = state.display.slice(0, -1);
      return { ...state, display: display === '' || display === '-' ? '0' : display };
    }
    case '±':
      return { ...state, display: written(-Number(state.display)) };
    case '%':
      return { ...state, display: written(Number(state.display) / 100) };
    case '.':
      return typeCharacter(state, key);
    case '=':
      return operate(state, key);
    default:
      return OPERATORS.includes(key) ? operate(state, key as CalculatorOperator) : typeCharacter(state, key as CalculatorDigit);
  }
}

const KEYBOARD: Readonly<Record<string, CalculatorKey>> = {
  Enter: '=',
  '=': '=',
  Backspace: '⌫',
  ',': '.',
  '.': '.',
  '*': '×',
  '/': '÷',
  '-': '−',
  '+': '+',
  '%': '%',
};

/** The calculator key for a keyboard key (KeyboardEvent.key), or null for keys the calculator ignores. */
export function calculatorKeyForKeyboard(key: string): CalculatorKey | null {
  if (/^[0-9]$/.test(key)) return key as CalculatorDigit;
  return Object.prototype.hasOwnProperty.call(KEYBOARD, key) ? KEYBOARD[key] : null;
}

/** The text shown for a number: its decimal point as a comma. */
export function displayText(text: string): string {
  return text.replace('.', ',');
}

/** The small line above the display: "{operand} {operator}" while an operand is stored. */
export function memoryLine(state: CalculatorState): string {
  if (state.operand === null) return 'Cálculo livre — não altera a venda';
  return `${displayText(String(state.operand))} ${state.operator ?? ''}`.trimEnd();
}

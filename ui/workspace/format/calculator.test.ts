import { describe, expect, it } from 'vitest';
import {
  calculatorKeyForKeyboard,
  displayText,
  initialCalculatorState,
  memoryLine,
  pressKey,
  type CalculatorKey,
  type CalculatorState,
} from './calculator';

/** Presses the keys written one per character ("7+3×2="), from the start state. */
const run = (keys: string, from: CalculatorState = initialCalculatorState): CalculatorState =>
  [...keys].reduce((state, key) => pressKey(state, key as CalculatorKey), from);

const DIVIDE_BY_ZERO = 'Não é possível dividir por zero';
const FREE = 'Cálculo livre — não altera a venda';

describe('pressKey', () => {
  it.each<[string, string, string, string]>([
    // keys, shown display, error, small line
    ['', '0', '', FREE],
    ['7+3×2=', '20', '', FREE],
    ['1÷3=', '0,333333333333', '', FREE],
    ['0.1+0.2=', '0,3', '', FREE],
    ['5÷0=', '0', DIVIDE_BY_ZERO, FREE],
    ['5÷0=8', '8', '', FREE],
    ['5÷0=+2=', '2', '', FREE],
    ['5±⌫', '0', '', FREE],
    ['1.2.5', '1,25', '', FREE],
    ['..5', '0,5', '', FREE],
    ['2+3==', '5', '', FREE],
    ['2+3=×', '5', '', '5 ×'],
    ['7+×2=', '14', '', FREE],
    ['7+', '7', '', '7 +'],
    ['7+3', '3', '', '7 +'],
    ['1.5+', '1,5', '', '1,5 +'],
    ['7+=', '7', '', FREE],
    ['12+3C', '0', '', FREE],
    ['007', '7', '', FREE],
    ['12⌫', '1', '', FREE],
    ['1⌫⌫', '0', '', FREE],
    ['5±', '-5', '', FREE],
    ['0±', '0', '', FREE],
    ['50%', '0,5', '', FREE],
    ['1.1%', '0,011', '', FREE],
    ['200+10%=', '200,1', '', FREE],
    ['10−4−3=', '3', '', FREE],
    ['0.5±⌫⌫7', '-7', '', FREE],
    ['9+1=5', '5', '', FREE],
    ['2×.5=', '1', '', FREE],
  ])('%s → %s', (keys, display, error, small) => {
    const state = run(keys);
    expect(displayText(state.display)).toBe(display);
    expect(state.error).toBe(error);
    expect(memoryLine(state)).toBe(small);
  });

  it('after a failure the next digit starts a new number and any key clears the message', () => {
    const failed = run('5÷0=');
    expect(failed).toEqual({ display: '0', operand: null, operator: null, startNew: true, error: DIVIDE_BY_ZERO });
    expect(pressKey(failed, '⌫').error).toBe('');
    expect(pressKey(failed, '4')).toEqual({ ...initialCalculatorState, display: '4' });
  });

  it('fails with "Resultado fora do limite" when the result is not finite', () => {
    const huge = { ...initialCalculatorState, display: '1e308' };
    const state = run('×10=', huge);
    expect(state.error).toBe('Resultado fora do limite');
    expect(state).toMatchObject({ display: '10', operand: null, operator: null, startNew: true });
  });

  it('rounds results to 12 significant digits', () => {
    expect(run('2÷3=').display).toBe('0.666666666667');
    expect(run('123456789×1000000=').display).toBe('123456789000000');
  });
});

describe('calculatorKeyForKeyboard', () => {
  it.each<[string, CalculatorKey | null]>([
    ['7', '7'],
    ['0', '0'],
    ['Enter', '='],
    ['=', '='],
    ['Backspace', '⌫'],
    [',', '.'],
    ['.', '.'],
    ['*', '×'],
    ['/', '÷'],
    ['-', '−'],
    ['+', '+'],
    ['%', '%'],
    ['c', null],
    ['C', null],
    ['Escape', null],
    ['Delete', null],
    ['F2', null],
    ['x', null],
  ])('%s → %s', (key, calculatorKey) => {
    expect(calculatorKeyForKeyboard(key)).toBe(calculatorKey);
  });
});

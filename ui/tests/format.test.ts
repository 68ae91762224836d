import { describe, expect, it } from 'vitest';
import { classify, deltaPct, fmt, mbToGb, pct, verdict } from '../src/lib/format';

describe('fmt', () => {
  it.each([
    [null, 0, '', '\u2014'],
    [undefined, 0, '', '\u2014'],
    [NaN, 1, ' %', '\u2014'],
    [Infinity, 0, '', '\u2014'],
    [12.345, 1, ' %', '12.3 %'],
    [0, 0, '', '0'],
    [1.005, 2, '', '1.00'],
    [2.5, 0, '', '3'],
    [-0.4, 0, '', '0'],
    [-1.5, 1, ' W', '-1.5 W'],
  ])('fmt(%s, %s, %j) = %j', (v, d, suffix, text) => {
    expect(fmt(v as number | null | undefined, d, suffix)).toBe(text);
  });
});

describe('the other formatting rules', () => {
  it('pct and mbToGb', () => {
    expect(pct(5, 0)).toBe(0);
    expect(pct(1, 4)).toBe(25);
    expect(mbToGb(16384)).toBe('16.0');
    expect(mbToGb(null)).toBe('\u2014');
  });

  it.each([
    [100, 110, 10],
    [-50, -25, 50],
    [0, 10, null],
    [null, 10, null],
    [10, undefined, null],
  ])('deltaPct(%s, %s) = %s', (a, b, d) => {
    expect(deltaPct(a, b)).toBe(d);
  });

  it.each([
    [2.9, true, 'igual'],
    [-2.9, false, 'igual'],
    [3, true, 'mejor'],
    [-3, false, 'mejor'],
    [3, false, 'peor'],
    [-3, true, 'peor'],
    [null, true, 'sin datos'],
  ] as const)('verdict(%s, %s) = %s', (d, higher, v) => {
    expect(verdict(d, higher)).toBe(v);
  });

  it.each([
    [80, 'warn'],
    [95, 'crit'],
    [79.9, 'ok'],
    [null, 'na'],
    [NaN, 'na'],
  ] as const)('classify(%s, 80, 95) = %s', (v, c) => {
    expect(classify(v, 80, 95)).toBe(c);
  });
});

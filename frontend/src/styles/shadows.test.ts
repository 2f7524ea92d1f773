// Cards and the header's strip hold figures that change with every live
// sample. Without a GPU, a blurred shadow is drawn by blurring a copy of its
// whole box each time any part of the box repaints: it cost the Dashboard three
// quarters of the drawing of a sample. Their shadows are hard-edged.
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const css = readFileSync(resolve(dirname(fileURLToPath(import.meta.url)), 'index.css'), 'utf8');

/** The lengths of each shadow of a `box-shadow` value: x, y, blur and spread (the last two default to 0). */
function shadowLengths(value: string): number[][] {
  const shadows = value.split(/,(?![^(]*\))/);
  return shadows.map((s) =>
    s
      .replace(/(rgba?|hsla?)\([^)]*\)/g, '')
      .trim()
      .split(/\s+/)
      .filter((t) => /^-?[\d.]+(px)?$/.test(t))
      .map((t) => parseFloat(t)),
  );
}

const token = (name: string) => new RegExp(`--${name}:\\s*([^;]+);`).exec(css)?.[1];

describe('shadows of boxes with live figures', () => {
  it.each([
    ['0 1px 2px 0 rgb(0 0 0 / 0.05)', [[0, 1, 2, 0]]],
    ['0 1px 0 1px rgb(0 0 0 / 0.015), 0 1px 0 0 rgb(0 0 0 / 0.02)', [[0, 1, 0, 1], [0, 1, 0, 0]]],
    ['0 8px 30px -8px rgba(15, 23, 42, 0.25)', [[0, 8, 30, -8]]],
  ])('reads the lengths of %s', (value, lengths) => {
    expect(shadowLengths(value)).toEqual(lengths);
  });

  it.each(['shadow-card', 'shadow-soft'])('%s has no blur', (name) => {
    const value = token(name);
    expect(value).toBeDefined();
    for (const [, , blur = 0] of shadowLengths(value!)) expect(blur).toBe(0);
  });
});

// The colour keys of a template's values: the values that are colours,
// sorted by key, each traced through the model program by a key colour of
// its own (#010001 for the first). Shared by the page and its adapter
// worker, so it imports nothing.

const COLOUR = /^#[0-9a-fA-F]{6}$/;

export function isColour(value: unknown): value is string {
  return typeof value === 'string' && COLOUR.test(value);
}

export function colourKeys(values: Readonly<Record<string, unknown>>): string[] {
  return Object.keys(values)
    .filter((key) => isColour(values[key]))
    .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

export function keyColour(position: number): string {
  return `#${(65537 + position).toString(16).padStart(6, '0')}`;
}

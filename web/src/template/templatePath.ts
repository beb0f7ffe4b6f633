// Reading and writing a design value by a dotted path ("values.size"). The
// segments "__proto__", "prototype" and "constructor" never resolve, and
// only a value's own members are followed, so a path from a template can
// neither read nor change anything beyond the design itself.

const BLOCKED_SEGMENTS = new Set(['__proto__', 'prototype', 'constructor']);

export function missingValueText(path: string): string {
  return `Thông số không tồn tại: ${path}`;
}

function isContainer(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object';
}

function ownsSegment(value: unknown, segment: string): value is Record<string, unknown> {
  return !BLOCKED_SEGMENTS.has(segment) && isContainer(value) && Object.prototype.hasOwnProperty.call(value, segment);
}

export function getValue(document: unknown, path: string): unknown {
  let current = document;
  for (const segment of path.split('.')) {
    if (!ownsSegment(current, segment)) throw new Error(missingValueText(path));
    current = current[segment];
  }
  return current;
}

export function hasValue(document: unknown, path: string): boolean {
  try {
    getValue(document, path);
    return true;
  } catch {
    return false;
  }
}

// A deep copy of the document with the value at the path replaced; the path
// must already exist.
export function setValue<T>(document: T, path: string, value: unknown): T {
  getValue(document, path);
  const copy = structuredClone(document) as unknown;
  const segments = path.split('.');
  let current = copy as Record<string, unknown>;
  for (const segment of segments.slice(0, -1)) current = current[segment] as Record<string, unknown>;
  current[segments[segments.length - 1]] = value;
  return copy as T;
}

// Reading build parameters: numbers clamped into a kind's own limits (a
// template may carry any value the page let through), texts trimmed to a
// length, colours checked. Missing or malformed values take the fallback.

const COLOUR = /^#[0-9a-fA-F]{6}$/;

export function num(params, key, fallback, min = -Infinity, max = Infinity) {
  const value = Number(params?.[key]);
  const chosen = Number.isFinite(value) ? value : fallback;
  return Math.min(max, Math.max(min, chosen));
}

export function int(params, key, fallback, min = -Infinity, max = Infinity) {
  return Math.round(num(params, key, fallback, min, max));
}

export function text(params, key, fallback = '', maxLength = 400) {
  const value = params?.[key];
  const chosen = typeof value === 'string' ? value : fallback;
  return chosen.slice(0, maxLength);
}

export function bool(params, key, fallback = false) {
  const value = params?.[key];
  if (typeof value === 'boolean') return value;
  if (value === 'true' || value === 1) return true;
  if (value === 'false' || value === 0) return false;
  return fallback;
}

export function color(params, key, fallback) {
  const value = params?.[key];
  return typeof value === 'string' && COLOUR.test(value) ? value : fallback;
}

// One of a fixed list of choices, else the first.
export function choice(params, key, options) {
  const value = params?.[key];
  return options.includes(value) ? value : options[0];
}

// Three small helpers the model program imports from a module of its own
// (served beside it as "__vite-browser-external-gFy52w9N.js", copied as is).
const a = (text) => new TextEncoder().encode(String(text));
const b = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());
const c = () => {};
export { a as utf8, b as now, c as noop };

// Test program for the text builder: answers builds and exports the way the
// text geometry program does (the "_cacheKey" of the last good build gates
// every export), with the shape of each answer chosen by the parameters.
let lastKey = null;
let lastParameters = null;
let builds = 0;

function wait(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function buildResult(p) {
  if (p.output === 'noParts') return { other: 1 };
  if (p.output === 'partsNotArray') return { parts: 5 };
  if (p.output === 'notObject') return [1, 2];
  if (p.output === 'partWithoutTriangles') return { parts: [{ triangles: [0] }, {}] };
  const values = p.triangleValues === undefined ? 9 : p.triangleValues;
  const split = Math.floor(values / 2);
  return {
    parts: [{ triangles: new Array(split).fill(0) }, { triangles: new Array(values - split).fill(1) }],
    builds,
    fonts: Object.keys(globalThis.__kvt_font_bytes),
  };
}

async function exportResult(p) {
  if (p.exportDelay) await wait(p.exportDelay);
  if (p.exportBytes !== undefined) return { bytes: p.exportBytes };
  if (p.exportCount !== undefined) {
    const bytes = new Array(p.exportCount);
    for (let i = 0; i < p.exportCount; i += 1) bytes[i] = i % 256;
    return { bytes };
  }
  return { bytes: [1, 2, 3] };
}

globalThis.__kvt_build = async function (request) {
  if (request.operation === 'export') {
    if (lastKey === null || lastKey !== request._cacheKey) throw new Error('STALE_NATIVE_TEXT');
    return exportResult(lastParameters);
  }
  const p = request.parameters || {};
  builds += 1;
  if (p.buildDelay) await wait(p.buildDelay);
  if (p.fail) throw new Error(p.fail);
  const result = buildResult(p);
  lastKey = request._cacheKey;
  lastParameters = p;
  return result;
};

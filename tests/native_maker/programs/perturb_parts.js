// Appended to the real maker geometry program for the differential
// corpus: moves one coordinate of every build's first part by a
// millimetre, so that the export's re-run must refuse its parts.
(() => {
  const build = globalThis.__kvt_build;
  globalThis.__kvt_build = async (request) => {
    const result = await build(request);
    if (result && Array.isArray(result.parts) && result.parts.length > 0) {
      result.parts[0].triangles[0] += 1;
    }
    return result;
  };
})();

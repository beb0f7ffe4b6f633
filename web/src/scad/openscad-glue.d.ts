// The emscripten glue of the OpenSCAD web build (fetched by scripts/setup
// into deps/openscad/, bundled into the scad worker through an alias).
declare module 'openscad-wasm-glue' {
  const factory: (options: Record<string, unknown>) => Promise<unknown>;
  export default factory;
}

// The expected digests and sizes of the downloaded SCAD runtime, read from
// build/template-runtime/scad-manifest.json when the page is built.
declare const __BRELVO_SCAD_RUNTIME__: { file: string; sha256: string; bytes: number }[];

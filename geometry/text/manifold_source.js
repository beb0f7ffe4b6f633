// The manifold-3d module bytes the program carries. Plain Node.js finds the
// module file beside the library, so this is null there; the program's
// bundler puts the bytes in its place.
export const manifoldWasm = null;

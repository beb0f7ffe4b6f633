// Kind modules kept by the author of docs/plyform-kinds-2.md: import each
// kind module here and add it to the object, e.g.
//   import * as litho from './litho.js';
//   export const kinds = { litho };
export const kinds = {};

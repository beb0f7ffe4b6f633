// Types of mesh_read.js for the page.
export const MESH_EMPTY: 'empty';
export const MESH_NOT_A_MESH: 'not-a-mesh';
export const MESH_BROKEN: 'broken';
export const MESH_NO_TRIANGLES: 'no-triangles';
export const MESH_BAD_NUMBER: 'bad-number';
export function readMeshFile(name: string, bytes: Uint8Array): number[];

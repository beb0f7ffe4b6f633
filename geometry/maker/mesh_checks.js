// The checks of a build request's imported mesh before the engine reads
// it: keychain mode only, an ".stl" or ".obj" name (any case), Base64
// data of at most 2,800,000 characters.
import { decodeBase64 } from './base64.js';
import { fail } from './checks.js';

export const MAX_MESH_CHARS = 2_800_000;
export const MAX_IMPORT_TRIANGLES = 50_000;

// The decoded file bytes.
export function checkMesh(request) {
  const mesh = request.mesh;
  if (request.mode !== 'keychain' || mesh === null || typeof mesh !== 'object') fail('INVALID_MAKER_MESH');
  if (typeof mesh.name !== 'string' || !/\.(stl|obj)$/i.test(mesh.name)) fail('INVALID_MAKER_MESH');
  if (typeof mesh.data !== 'string' || mesh.data.length > MAX_MESH_CHARS) fail('INVALID_MAKER_MESH');
  return decodeBase64(mesh.data);
}

// Mesh files of the keychain's imported block: binary and ASCII STL and
// Wavefront OBJ read into flat triangle lists, nine numbers a triangle. The
// maker program reads the file of a build with it, and the page reads a
// picked file with it, so that a file the build would refuse is refused
// when it is picked, with what is wrong with it.

const decoder = new TextDecoder();

// Why a file cannot be read as a mesh.
export const MESH_EMPTY = 'empty'; // no bytes at all
export const MESH_NOT_A_MESH = 'not-a-mesh'; // neither binary nor ASCII STL
export const MESH_BROKEN = 'broken'; // a vertex or face that does not read
export const MESH_NO_TRIANGLES = 'no-triangles'; // it reads, but holds none
export const MESH_BAD_NUMBER = 'bad-number'; // a coordinate that is not a finite number

class MeshFileError extends Error {
  constructor(reason) {
    super('INVALID_MAKER_MESH');
    this.reason = reason;
  }
}

function bad(reason) {
  throw new MeshFileError(reason);
}

function readBinaryStl(bytes) {
  const data = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const count = data.getUint32(80, true);
  const out = new Float64Array(count * 9);
  for (let i = 0; i < count; i++) {
    const at = 84 + i * 50 + 12;
    for (let k = 0; k < 9; k++) out[i * 9 + k] = data.getFloat32(at + k * 4, true);
  }
  return out;
}

function isBinaryStl(bytes) {
  if (bytes.length < 84) return false;
  const count = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(80, true);
  return bytes.length === 84 + count * 50;
}

// "facet ... outer loop vertex x y z (three times) endloop endfacet", in
// any letter case: some programs (admesh among them) write "SOLID",
// "FACET" and "VERTEX".
function readAsciiStl(text) {
  const out = [];
  const pattern = /vertex\s+(\S+)\s+(\S+)\s+(\S+)/gi;
  for (let m = pattern.exec(text); m !== null; m = pattern.exec(text)) {
    out.push(Number(m[1]), Number(m[2]), Number(m[3]));
  }
  if (out.length % 9 !== 0) bad(MESH_BROKEN);
  return out;
}

// Vertices ("v x y z") and faces ("f a b c ...", with a/b/c forms and
// negative indexes); polygons are fanned into triangles.
function readObj(text) {
  const vertices = [];
  const out = [];
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (line.startsWith('v ')) {
      const [x, y, z] = line.slice(2).trim().split(/\s+/).map(Number);
      vertices.push([x, y, z]);
    } else if (line.startsWith('f ')) {
      const corners = line
        .slice(2)
        .trim()
        .split(/\s+/)
        .map((token) => {
          const n = parseInt(token.split('/')[0], 10);
          const index = n < 0 ? vertices.length + n : n - 1;
          if (!Number.isInteger(index) || index < 0 || index >= vertices.length) bad(MESH_BROKEN);
          return vertices[index];
        });
      if (corners.length < 3) bad(MESH_BROKEN);
      for (let k = 1; k + 1 < corners.length; k++) out.push(...corners[0], ...corners[k], ...corners[k + 1]);
    }
  }
  return out;
}

// The triangles of a mesh file, or the failure "INVALID_MAKER_MESH" whose
// `reason` is one of the reasons above.
export function readMeshFile(name, bytes) {
  if (bytes.length === 0) bad(MESH_EMPTY);
  const lower = String(name).toLowerCase();
  let triangles;
  if (lower.endsWith('.obj')) triangles = readObj(decoder.decode(bytes));
  else if (isBinaryStl(bytes)) triangles = readBinaryStl(bytes);
  else if (/^solid/i.test(decoder.decode(bytes.subarray(0, 512)).trimStart())) {
    triangles = readAsciiStl(decoder.decode(bytes));
  } else bad(MESH_NOT_A_MESH);
  if (triangles.length === 0) bad(MESH_NO_TRIANGLES);
  for (let i = 0; i < triangles.length; i++) if (!Number.isFinite(triangles[i])) bad(MESH_BAD_NUMBER);
  return Array.from(triangles);
}

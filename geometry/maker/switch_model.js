// The key-switch model the program carries (switch_model_data.js, made by
// tools/switch_model/generate.mjs), decoded once: four parts with their
// names, roles and colours, vertices in millimetres and triangles as
// corner indexes into the part's own vertices; and the switch constants
// the fit reads.
import { decodeBase64 } from './base64.js';
import { SWITCH_MODEL_BASE64, SWITCH_PARTS } from './switch_model_data.js';

export const SWITCH = {
  chuThap: 10.4, // top of the stem's cross
  vaiTruc: 6.7, // the stem's shoulder
  dinhThan: 6.2, // top of the body
  hanhTrinh: 4, // full key travel
  clip: [-2.6, -1.4], // z band of the side clips
  clipBan: 7.02, // the clips lie beyond this reach from the centre
};

const LOOK = {
  'than-duoi': { name: 'Thân dưới', role: 'tinh', rgb: [0.17, 0.18, 0.2] },
  'than-tren': { name: 'Thân trên', role: 'tinh', rgb: [0.26, 0.27, 0.3] },
  truc: { name: 'Trục nhấn', role: 'truc', rgb: [0.62, 0.41, 0.22] },
  chan: { name: 'Chân kim loại', role: 'chan', rgb: [0.78, 0.7, 0.45] },
};

// Each fraction clamped to 0..1, times 255, rounded, two lower-case digits.
export function colourOf(rgb) {
  return (
    '#' +
    rgb
      .map((f) =>
        Math.round(Math.min(1, Math.max(0, f)) * 255)
          .toString(16)
          .padStart(2, '0'),
      )
      .join('')
  );
}

export function decodeSwitchModel(base64 = SWITCH_MODEL_BASE64, table = SWITCH_PARTS) {
  const bytes = decodeBase64(base64);
  const data = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const vertexTotal = table.reduce((sum, p) => sum + p.vertexCount, 0);
  const indexBase = vertexTotal * 6;
  return table.map((entry) => {
    const look = LOOK[entry.code];
    const vertices = new Float64Array(entry.vertexCount * 3);
    for (let i = 0; i < vertices.length; i++) {
      vertices[i] = data.getInt16((entry.vertexStart * 3 + i) * 2, true) / 1000;
    }
    const triangles = new Uint32Array(entry.indexCount);
    for (let i = 0; i < triangles.length; i++) {
      triangles[i] = data.getUint32(indexBase + (entry.indexStart + i) * 4, true);
    }
    return { code: entry.code, name: look.name, role: look.role, color: colourOf(look.rgb), vertices, triangles };
  });
}

let decoded = null;
export function switchModel() {
  decoded ??= decodeSwitchModel();
  return decoded;
}

// The keychain's extra model checked when it is picked: a file that the
// build could not read is refused at once, with what is wrong with it,
// instead of entering the design and failing every build after it.
import { MESH_BAD_NUMBER, MESH_BROKEN, MESH_EMPTY, MESH_NO_TRIANGLES, MESH_NOT_A_MESH, readMeshFile } from '../../../geometry/maker/mesh_read.js';

export const MESH_TOO_LARGE = 'Mô hình nhập vượt 2 MB';
const MAX_MESH_BYTES = 2_097_152;

const REASONS: Record<string, string> = {
  [MESH_EMPTY]: 'file trống (0 byte), không có mô hình nào. Hãy xuất lại mô hình rồi chọn lại.',
  [MESH_NOT_A_MESH]: 'không đọc được như file STL (nhị phân hoặc ASCII). Hãy xuất lại mô hình ra STL hoặc OBJ.',
  [MESH_BROKEN]: 'file bị hỏng hoặc bị cắt: có đỉnh hay mặt không đọc được.',
  [MESH_NO_TRIANGLES]: 'file không có tam giác nào.',
  [MESH_BAD_NUMBER]: 'có tọa độ không phải số hợp lệ.',
};

// The refusal of a picked model file, or null when the build can read it.
export function meshFileProblem(name: string, bytes: Uint8Array): string | null {
  if (!/\.(stl|obj)$/i.test(name)) return `${name}: móc khóa chỉ nhận file .stl hoặc .obj.`;
  if (bytes.length > MAX_MESH_BYTES) return MESH_TOO_LARGE;
  try {
    readMeshFile(name, bytes);
    return null;
  } catch (failure) {
    const reason = (failure as { reason?: string }).reason;
    return `${name}: ${REASONS[reason ?? ''] ?? 'không đọc được mô hình.'}`;
  }
}

// The beginner help's size check: does a model's footprint fit a square
// bed with a margin on every side, and by how much to shrink it otherwise.

export interface FitInput {
  width: number;
  height: number;
  bed: number;
  margin: number;
}

export type FitResult =
  | { valid: false; message: string }
  | { valid: true; fits: boolean; available: number; percent: number; message: string };

export const FIT_INPUT_INVALID = 'Nhập kích thước dương, bàn 80–500 mm và lề nhỏ hơn nửa bàn.';

export function checkFit({ width, height, bed, margin }: FitInput): FitResult {
  const finite = [width, height, bed, margin].every(Number.isFinite);
  if (!finite || width <= 0 || height <= 0 || bed < 80 || bed > 500 || margin < 0 || 2 * margin >= bed) {
    return { valid: false, message: FIT_INPUT_INVALID };
  }
  const available = bed - 2 * margin;
  const fits = width <= available && height <= available;
  const scale = Math.min(1, available / width, available / height);
  const percent = Math.floor(scale * 1000) / 10;
  const status = fits
    ? 'Khung mẫu vừa vùng in.'
    : `Khung mẫu vượt vùng in. Tỷ lệ thu nhỏ tối đa gợi ý: ${percent}%.`;
  return { valid: true, fits, available, percent, message: `${status} Vùng còn lại: ${available} × ${available} mm.` };
}

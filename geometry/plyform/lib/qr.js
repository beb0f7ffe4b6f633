// QR code modules of a text (UTF-8 bytes, error correction M), as rows of
// booleans, true for a dark module.
import qrcode from 'qrcode-generator';
import { fail } from './errors.js';
import { host } from './host.js';

export function matrix(text, level = 'M') {
  const value = String(text ?? '');
  if (value === '') fail('Hãy nhập nội dung cho mã QR.');
  const bytes = host.utf8(value);
  let code;
  try {
    code = qrcode(0, level);
    // Byte mode of the library takes one character per byte.
    code.addData(String.fromCharCode(...bytes), 'Byte');
    code.make();
  } catch {
    fail('Nội dung quá dài cho mã QR.');
  }
  const n = code.getModuleCount();
  return Array.from({ length: n }, (_, r) => Array.from({ length: n }, (_, c) => code.isDark(r, c)));
}

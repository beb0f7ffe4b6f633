// The bank-transfer QR of a quote: the payment text for one payment of a
// fixed amount (built from the shared payload module's field writer, note
// rule and checksum) and its QR symbol as a module grid, as RGBA pixels and
// as a PNG address for the quote sheet.
import qrcode from 'qrcode-generator';
import { crc16CcittFalse, emvField, transferNote } from '../../../geometry/text/vietqr_payload.js';

export const INVALID_TRANSFER_TEXT = 'BIN, tài khoản hoặc số tiền không hợp lệ';
export const FIELD_TOO_LONG_TEXT = 'Trường QR quá dài';
export const QR_PICTURE_WIDTH = 256;

const MAX_AMOUNT_DIGITS = 13;

export function qrField(id: string, value: string): string {
  if (value.length > 99) throw new Error(FIELD_TOO_LONG_TEXT);
  return emvField(id, value);
}

export function cleanTransferDescription(text: string): string {
  return transferNote(text);
}

function validAmount(amount: number): boolean {
  return Number.isSafeInteger(amount) && amount >= 1 && String(amount).length <= MAX_AMOUNT_DIGITS;
}

export function buildTransferQrPayload(bin: string, account: string, amount: number, description: string): string {
  if (!/^[0-9]{6}$/.test(bin) || !/^[0-9]{1,19}$/.test(account) || !validAmount(amount)) {
    throw new Error(INVALID_TRANSFER_TEXT);
  }
  const note = cleanTransferDescription(description);
  const beneficiary = qrField('00', bin) + qrField('01', account);
  const merchant = qrField('00', 'A000000727') + qrField('01', beneficiary) + qrField('02', 'QRIBFTTA');
  let text =
    qrField('00', '01') +
    qrField('01', '12') +
    qrField('38', merchant) +
    qrField('53', '704') +
    qrField('54', String(amount)) +
    qrField('58', 'VN');
  if (note !== '') text += qrField('62', qrField('08', note));
  text += '6304';
  return text + crc16CcittFalse(text);
}

// Level M, the smallest version that holds the text (type number 0 lets
// the encoder choose). True marks a dark module; the quiet zone is included.
export function qrModules(text: string, quietZone: number): boolean[][] {
  const code = qrcode(0, 'M');
  code.addData(text, 'Byte');
  code.make();
  const count = code.getModuleCount();
  const size = count + 2 * quietZone;
  const rows: boolean[][] = [];
  for (let y = 0; y < size; y++) {
    const row: boolean[] = [];
    for (let x = 0; x < size; x++) {
      const mx = x - quietZone;
      const my = y - quietZone;
      row.push(mx >= 0 && my >= 0 && mx < count && my < count && code.isDark(my, mx));
    }
    rows.push(row);
  }
  return rows;
}

// Each pixel takes the module under its centre, so every module is drawn
// sharp even when 256 is not a multiple of the module count.
export function qrPixels(modules: boolean[][], width: number = QR_PICTURE_WIDTH): Uint8ClampedArray<ArrayBuffer> {
  const size = modules.length;
  const data = new Uint8ClampedArray(new ArrayBuffer(width * width * 4));
  for (let y = 0; y < width; y++) {
    const my = Math.floor(((y + 0.5) * size) / width);
    for (let x = 0; x < width; x++) {
      const mx = Math.floor(((x + 0.5) * size) / width);
      const shade = modules[my][mx] ? 0 : 255;
      const at = (y * width + x) * 4;
      data[at] = shade;
      data[at + 1] = shade;
      data[at + 2] = shade;
      data[at + 3] = 255;
    }
  }
  return data;
}

// The PNG picture of the sheet as a data address (needs a canvas).
export function transferQrPicture(text: string, quietZone: number): string {
  const pixels = qrPixels(qrModules(text, quietZone));
  const canvas = document.createElement('canvas');
  canvas.width = QR_PICTURE_WIDTH;
  canvas.height = QR_PICTURE_WIDTH;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('QR không hợp lệ');
  context.putImageData(new ImageData(pixels, QR_PICTURE_WIDTH, QR_PICTURE_WIDTH), 0, 0);
  return canvas.toDataURL('image/png');
}

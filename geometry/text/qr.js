// The bank-transfer QR symbol: the payload of vietqr_payload.js encoded at
// error correction level M, as its module grid.
//
//   vietQrPayload(bank, account, note) -> { n, o: rows of booleans (dark), payload }
import qrcode from 'qrcode-generator';
import { vietQrText } from './vietqr_payload.js';

export { emvField, crc16CcittFalse, transferNote, vietQrText } from './vietqr_payload.js';

export function vietQrPayload(bank, account, note) {
  const payload = vietQrText(bank, account, note);
  const symbol = qrcode(0, 'M');
  symbol.addData(payload, 'Byte');
  symbol.make();
  const n = symbol.getModuleCount();
  const o = [];
  for (let row = 0; row < n; row++) {
    const line = [];
    for (let col = 0; col < n; col++) line.push(symbol.isDark(row, col));
    o.push(line);
  }
  return { n, o, payload };
}

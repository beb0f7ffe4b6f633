// The bank-transfer QR payload: fields, checksum, account and note rules,
// and the symbol read back by a QR decoder.
import assert from 'node:assert/strict';
import test from 'node:test';
import jsQR from 'jsqr';
import { crc16CcittFalse, emvField, transferNote, vietQrPayload, vietQrText } from '../qr.js';

function failure(run) {
  try {
    run();
    return null;
  } catch (error) {
    return error.message;
  }
}

test('CRC-16/CCITT-FALSE check value', () => {
  assert.equal(crc16CcittFalse('123456789'), '29B1');
  assert.equal(crc16CcittFalse(''), 'FFFF');
});

test('fields: id, two-digit length, value; at most 99 characters', () => {
  assert.equal(emvField('00', '01'), '000201');
  assert.equal(emvField('58', 'VN'), '5802VN');
  assert.equal(emvField('62', ''), '6200');
  assert.equal(emvField('01', 'x'.repeat(99)).length, 103);
  assert.equal(failure(() => emvField('01', 'x'.repeat(100))), 'QR_FIELD_TOO_LONG');
});

test('payload field structure', () => {
  const payload = vietQrText('970448', '0123456789', 'Tiền cà phê');
  const golden =
    '000201' + '010211' + '3854' + '0010A000000727' + '0124' + '0006970448' + '01100123456789' + '0208QRIBFTTA' +
    '5303704' + '5802VN' + '6215' + '0811Tien ca phe' + '6304';
  assert.equal(payload.slice(0, -4), golden);
  assert.equal(payload.slice(-4), crc16CcittFalse(golden));
  assert.match(payload, /6304[0-9A-F]{4}$/);
  // No note, no field 62.
  const plain = vietQrText('970448', '1', '');
  assert.equal(plain.slice(0, -4), '0002010102113845' + '0010A000000727' + '0115' + '0006970448' + '01011' + '0208QRIBFTTA' + '5303704' + '5802VN' + '6304');
  assert.ok(!plain.includes('6208'));
});

test('account and note rules', () => {
  const rows = [
    ['97044', '123', 'INVALID_QR_ACCOUNT'],
    ['9704481', '123', 'INVALID_QR_ACCOUNT'],
    ['97044a', '123', 'INVALID_QR_ACCOUNT'],
    ['970448', '', 'INVALID_QR_ACCOUNT'],
    ['970448', '12a4', 'INVALID_QR_ACCOUNT'],
    ['970448', '1'.repeat(20), 'INVALID_QR_ACCOUNT'],
    ['970448', '１２３', 'INVALID_QR_ACCOUNT'],
    ['970448', '1'.repeat(19), null],
  ];
  for (const [bank, account, expected] of rows) assert.equal(failure(() => vietQrText(bank, account, '')), expected, bank + '/' + account);
  assert.equal(transferNote('Đặng Thị Đoàn đi chợ!'), 'Dang Thi Doan di cho');
  assert.equal(transferNote('Chuyển khoản tháng mười hai năm nay'), 'Chuyen khoan thang muoi h');
  assert.equal(transferNote('a_b-c.d/e@f#'), 'a_b-c.def');
  assert.equal(transferNote('🎁'), '');
  assert.equal(transferNote(12), '12');
});

function decode(symbol) {
  const scale = 4;
  const quiet = 4;
  const size = (symbol.n + 2 * quiet) * scale;
  const data = new Uint8ClampedArray(size * size * 4).fill(255);
  for (let row = 0; row < symbol.n; row++) {
    for (let col = 0; col < symbol.n; col++) {
      if (!symbol.o[row][col]) continue;
      for (let dy = 0; dy < scale; dy++) {
        for (let dx = 0; dx < scale; dx++) {
          const i = (((row + quiet) * scale + dy) * size + (col + quiet) * scale + dx) * 4;
          data[i] = data[i + 1] = data[i + 2] = 0;
        }
      }
    }
  }
  return jsQR(data, size, size);
}

test('the symbol decodes back to the payload', () => {
  const symbol = vietQrPayload('970436', '1012345678901234567', 'Mừng sinh nhật bé Đan');
  assert.equal(symbol.o.length, symbol.n);
  assert.ok(symbol.o.every((row) => row.length === symbol.n));
  const read = decode(symbol);
  assert.ok(read, 'decoded');
  assert.equal(read.data, symbol.payload);
  assert.ok(symbol.payload.includes('0821Mung sinh nhat be Dan'));
});

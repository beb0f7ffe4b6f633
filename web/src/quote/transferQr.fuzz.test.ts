// The bank-transfer QR payload over any input the quote sheet and the QR
// plate take: bank number, account, amount and a note of any text. The
// payload is refused with a Vietnamese sentence or code, or it is a list
// of well-formed fields whose checksum holds, and its QR symbol reads back
// as the same text.
import jsQR from 'jsqr';
import fc from 'fast-check';
import { expect, test } from 'vitest';
import { isVietnamese } from '../native/failureText';
import { checkRuns } from '../../../geometry/testing/mutations.js';
import { crc16CcittFalse, vietQrText } from '../../../geometry/text/vietqr_payload.js';
import { buildTransferQrPayload, qrModules, qrPixels, QR_PICTURE_WIDTH } from './transferQr';

// The top-level fields, each "id" + two-digit length + value, in order.
function fields(payload: string): Map<string, string> {
  const out = new Map<string, string>();
  for (let at = 0; at < payload.length; ) {
    const id = payload.slice(at, at + 2);
    const length = Number(payload.slice(at + 2, at + 4));
    expect(/^[0-9]{2}$/.test(id) && Number.isInteger(length)).toBe(true);
    out.set(id, payload.slice(at + 4, at + 4 + length));
    at += 4 + length;
    expect(at).toBeLessThanOrEqual(payload.length);
  }
  return out;
}

function wellFormed(payload: string): void {
  const found = fields(payload);
  expect(found.get('63')).toBe(crc16CcittFalse(payload.slice(0, -4)));
  const note = found.get('62');
  if (note !== undefined) expect(/^08[0-9]{2}[A-Za-z0-9 ._-]{1,25}$/.test(note)).toBe(true);
}

const digits = (min: number, max: number) => fc.string({ unit: fc.constantFrom(...'0123456789'), minLength: min, maxLength: max });
const anyText = fc.string({ unit: 'grapheme', maxLength: 60 });

test('transfer payloads are refused in Vietnamese or well formed, and their symbol reads back', async () => {
  const property = fc.property(
    fc.oneof(digits(6, 6), anyText),
    fc.oneof(digits(1, 19), anyText),
    fc.oneof(fc.integer({ min: 1, max: 9_999_999_999_999 }), fc.double()),
    anyText,
    (bin, account, amount, note) => {
      let payload: string;
      try {
        payload = buildTransferQrPayload(bin, account, amount, note);
      } catch (failure) {
        expect(failure instanceof Error && isVietnamese(failure.message)).toBe(true);
        return;
      }
      wellFormed(payload);
      const decoded = jsQR(qrPixels(qrModules(payload, 4)), QR_PICTURE_WIDTH, QR_PICTURE_WIDTH);
      expect(decoded?.data).toBe(payload);
    },
  );
  await checkRuns(fc, 'qr_payload', property, 60);
});

test('the QR plate payload is refused with its code or well formed', async () => {
  const property = fc.property(fc.oneof(digits(6, 6), anyText), fc.oneof(digits(1, 19), anyText), fc.oneof(anyText, fc.constant(null)), (bank, account, note) => {
    let payload: string;
    try {
      payload = vietQrText(bank, account, note);
    } catch (failure) {
      expect(failure instanceof Error && ['INVALID_QR_ACCOUNT', 'QR_FIELD_TOO_LONG'].includes(failure.message)).toBe(true);
      return;
    }
    wellFormed(payload);
  });
  await checkRuns(fc, 'qr_payload', property, 300);
});

// The payload of a Vietnamese bank-transfer QR code (the EMV
// merchant-presented form the banks' apps read): field writing, the
// account and note rules and the CRC-16/CCITT-FALSE checksum. Free of
// dependencies so that the studio page can import it as it is.
//
//   emvField(id, value) -> "id" + two-digit length + value
//   crc16CcittFalse(text) -> four upper-case hexadecimal digits
//   transferNote(note) -> the note as the payload carries it
//   vietQrText(bank, account, note) -> the payload text

const NAPAS_GUID = 'A000000727';
const TRANSFER_SERVICE = 'QRIBFTTA';
const NOTE_LIMIT = 25;
const FIELD_LIMIT = 99;

function fail(code) {
  throw new Error(code);
}

export function emvField(id, value) {
  const text = String(value);
  if (text.length > FIELD_LIMIT) fail('QR_FIELD_TOO_LONG');
  return id + String(text.length).padStart(2, '0') + text;
}

// Start 0xFFFF, polynomial 0x1021, no reflection, no final XOR, over the
// text's UTF-8 bytes.
export function crc16CcittFalse(text) {
  const bytes = new TextEncoder().encode(text);
  let crc = 0xffff;
  for (const byte of bytes) {
    crc ^= byte << 8;
    for (let bit = 0; bit < 8; bit++) {
      crc = crc & 0x8000 ? ((crc << 1) ^ 0x1021) & 0xffff : (crc << 1) & 0xffff;
    }
  }
  return crc.toString(16).toUpperCase().padStart(4, '0');
}

// Marks dropped, đ as d, only what every bank app shows unchanged.
export function transferNote(note) {
  return String(note ?? '')
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/đ/g, 'd')
    .replace(/Đ/g, 'D')
    .replace(/[^A-Za-z0-9 ._-]/g, '')
    .slice(0, NOTE_LIMIT);
}

export function vietQrText(bank, account, note) {
  const bankText = String(bank);
  const accountText = String(account);
  if (!/^[0-9]{6}$/.test(bankText) || !/^[0-9]{1,19}$/.test(accountText)) fail('INVALID_QR_ACCOUNT');
  const cleanNote = transferNote(note);
  const beneficiary = emvField('00', bankText) + emvField('01', accountText);
  const merchant = emvField('00', NAPAS_GUID) + emvField('01', beneficiary) + emvField('02', TRANSFER_SERVICE);
  let payload =
    emvField('00', '01') + emvField('01', '11') + emvField('38', merchant) + emvField('53', '704') + emvField('58', 'VN');
  if (cleanNote !== '') payload += emvField('62', emvField('08', cleanNote));
  payload += '6304';
  return payload + crc16CcittFalse(payload);
}

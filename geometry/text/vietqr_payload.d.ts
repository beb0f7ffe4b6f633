// Types of vietqr_payload.js for the studio page, which imports it as it is.
export function emvField(id: string, value: string | number): string;
export function crc16CcittFalse(text: string): string;
export function transferNote(note: unknown): string;
export function vietQrText(bank: string, account: string, note: unknown): string;

// Standard Base64 both ways, for pictures and files held as text.

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const PAD = 61; // '='
// Two output characters (12 bits of input) per table entry, written as one
// 16-bit unit: building a binary string for btoa (String.fromCharCode over
// chunks, then joining them) costs the web view about a second for the
// 6.5 MB of a 1280 x 1280 picture; this table road takes a few tens of ms.
let pairs: Uint16Array | null = null;

function pairTable(): Uint16Array {
  if (pairs) return pairs;
  const table = new Uint16Array(4096);
  const little = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;
  for (let i = 0; i < 4096; i++) {
    const first = ALPHABET.charCodeAt(i >> 6);
    const second = ALPHABET.charCodeAt(i & 63);
    table[i] = little ? first | (second << 8) : (first << 8) | second;
  }
  pairs = table;
  return table;
}

// The web view's own Base64 of byte arrays, where it has it: at 1280 x 1280
// it writes a picture in 6 ms against the table's 20 and reads one in 5 ms
// against 50 for atob and the copy, with the same text and bytes.
interface OwnBase64 {
  toBase64?: (this: Uint8Array) => string;
}
interface OwnFromBase64 {
  fromBase64?: (text: string) => Uint8Array;
}

export function bytesBase64(bytes: Uint8Array): string {
  const own = (bytes as OwnBase64).toBase64;
  if (typeof own === 'function') return own.call(bytes);
  const table = pairTable();
  const length = bytes.length;
  const whole = length - (length % 3);
  const out = new Uint8Array(Math.ceil(length / 3) * 4);
  const units = new Uint16Array(out.buffer, 0, out.length >> 1);
  let unit = 0;
  for (let i = 0; i < whole; i += 3) {
    const value = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    units[unit++] = table[value >> 12];
    units[unit++] = table[value & 4095];
  }
  const rest = length - whole;
  if (rest > 0) {
    const value = (bytes[whole] << 16) | (rest === 2 ? bytes[whole + 1] << 8 : 0);
    let at = unit * 2;
    out[at++] = ALPHABET.charCodeAt(value >> 18);
    out[at++] = ALPHABET.charCodeAt((value >> 12) & 63);
    out[at++] = rest === 2 ? ALPHABET.charCodeAt((value >> 6) & 63) : PAD;
    out[at] = PAD;
  }
  return new TextDecoder('latin1').decode(out);
}

// Standard Base64 with its padding: whole groups of four, '=' only at the
// end. Not one pattern of repeated groups: the web view's regular
// expressions give up on such a pattern over the 8.7 MB text of a 1280 x
// 1280 picture and answer false (after most of a second).
const BASE64_CHARACTERS = /^[A-Za-z0-9+/]*={0,2}$/;

export function isStandardBase64(text: string): boolean {
  return text.length % 4 === 0 && BASE64_CHARACTERS.test(text);
}

// The same, where the last group may also come without its '='.
export function isBase64PaddingOptional(text: string): boolean {
  return isStandardBase64(text + '='.repeat((4 - (text.length % 4)) % 4));
}

export function base64Bytes(text: string): Uint8Array {
  const own = Uint8Array as unknown as OwnFromBase64;
  if (typeof own.fromBase64 === 'function') return own.fromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

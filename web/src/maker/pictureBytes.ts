// The bytes of the picture read last, beside its Base64 text: the page
// read them itself, so showing that picture or handing it to the desktop
// needs no decoding of its text (over 100 ms at 1280 x 1280).
let lastRead: { rgba: string; bytes: Uint8Array } | null = null;

export function rememberPictureBytes(rgba: string, bytes: Uint8Array): void {
  lastRead = { rgba, bytes };
}

// The bytes of a picture text when it is the picture read last, else null.
export function heldPictureBytes(rgba: string): Uint8Array | null {
  return lastRead !== null && lastRead.rgba === rgba ? lastRead.bytes : null;
}

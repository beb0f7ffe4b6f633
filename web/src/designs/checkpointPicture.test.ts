// The desktop checkpoint sends a design's picture once per picture: later
// checkpoints of the same picture name the stored revision that holds it,
// against a store that fills it in as the desktop does (and refuses a
// revision or size it does not hold).
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { newDocument } from '../maker/makerDocument';
import { rememberPictureBytes } from '../maker/pictureBytes';
import { JsonWithBytes } from '../native/ipc';

// What the desktop's channel does with a call that carries bytes: their
// Base64 in the named empty text.
const withBytesFilledIn = vi.hoisted(() => (payload: { text: string; member: string; bytes: Uint8Array }) => {
  const args = JSON.parse(payload.text);
  const names = payload.member.split('.');
  const owner = names.slice(0, -1).reduce((at: Record<string, any>, name) => at[name], args);
  if (owner[names.at(-1)!] !== '') throw new Error('the member for the bytes is no empty text');
  owner[names.at(-1)!] = Buffer.from(payload.bytes).toString('base64');
  return args;
});

const desktop = vi.hoisted(() => ({
  stored: new Map<string, Record<string, any>>(),
  sent: [] as { rgba: string; pictureFrom?: number }[],
  bodies: [] as string[],
  fail: null as unknown,
}));

vi.mock('../native/bridge', async (original) => ({
  ...(await original<typeof import('../native/bridge')>()),
  isDesktopHost: () => true,
  invokeCommand: async (name: string, payload: Record<string, any> | JsonWithBytes) => {
    if (name !== 'checkpoint_design') throw new Error(name);
    const args = payload instanceof JsonWithBytes ? withBytesFilledIn(payload) : payload;
    desktop.bodies.push(payload instanceof JsonWithBytes ? 'bytes' : 'json');
    const record = structuredClone(args.record);
    desktop.sent.push({ rgba: record.document.source?.rgba, pictureFrom: args.pictureFrom });
    if (desktop.fail) throw desktop.fail;
    const key = `${record.kind}:${record.id}`;
    if (args.pictureFrom !== undefined) {
      const kept = desktop.stored.get(key);
      const source = kept?.document.source;
      if (!kept || kept.revision !== args.pictureFrom || !source || source.width !== record.document.source.width) {
        throw { code: 'DESIGN_PICTURE_NOT_HELD', message: 'Bản phục hồi trước không còn giữ ảnh này.' };
      }
      record.document.source.rgba = source.rgba;
    }
    desktop.stored.set(key, record);
    return null;
  },
}));

import { checkpointDesign, forgetStoredPicture } from './designStore';

const ID_A = '6f1d2c3e-9a4b-4c8d-8e2f-0a1b2c3d4e5f';
const ID_B = '0b1c2d3e-4f50-4617-8899-aabbccddeeff';
const picture = (value: number) => ({ width: 8, height: 8, rgba: Buffer.alloc(256, value).toString('base64') });
const design = (revision: number, source = picture(1), id = ID_A) => ({ ...newDocument(id), revision, fileName: 'meo.png', source });
const storedPicture = (id = ID_A) => desktop.stored.get(`maker:${id}`)?.document.source.rgba;

beforeEach(() => {
  desktop.stored.clear();
  desktop.sent = [];
  desktop.bodies = [];
  desktop.fail = null;
  forgetStoredPicture();
});

describe('desktop checkpoints of a picture', () => {
  it('send the picture once, then name the revision that holds it', async () => {
    await checkpointDesign('maker', design(1));
    await checkpointDesign('maker', design(2));
    await checkpointDesign('maker', design(3));
    expect(desktop.sent).toEqual([{ rgba: picture(1).rgba }, { rgba: '', pictureFrom: 1 }, { rgba: '', pictureFrom: 2 }]);
    expect(storedPicture()).toBe(picture(1).rgba);
    expect(desktop.stored.get(`maker:${ID_A}`)?.revision).toBe(3);
  });

  it('send a picture the page read as its bytes, stored as its text', async () => {
    const read = picture(7);
    rememberPictureBytes(read.rgba, Buffer.from(read.rgba, 'base64'));
    await checkpointDesign('maker', design(1, read));
    await checkpointDesign('maker', design(2, read));
    expect(desktop.bodies).toEqual(['bytes', 'json']);
    expect(desktop.sent).toEqual([{ rgba: read.rgba }, { rgba: '', pictureFrom: 1 }]);
    expect(storedPicture()).toBe(read.rgba);
  });

  it('send a new picture and another design whole; refuse a design without a picture', async () => {
    await checkpointDesign('maker', design(1));
    await checkpointDesign('maker', design(2, picture(2)));
    await checkpointDesign('maker', design(1, picture(2), ID_B));
    await expect(checkpointDesign('maker', design(3, null as never))).rejects.toThrow('Thiết kế Maker không hợp lệ');
    await checkpointDesign('maker', design(4, picture(2)));
    expect(desktop.sent.map((s) => s.pictureFrom)).toEqual([undefined, undefined, undefined, undefined]);
    expect(storedPicture()).toBe(picture(2).rgba);
  });

  it('send the picture again when the desktop no longer holds it', async () => {
    await checkpointDesign('maker', design(1));
    // Another writer stored the design at another revision.
    desktop.stored.set(`maker:${ID_A}`, { ...desktop.stored.get(`maker:${ID_A}`)!, revision: 9 });
    await checkpointDesign('maker', design(2));
    expect(desktop.sent.slice(1)).toEqual([{ rgba: '', pictureFrom: 1 }, { rgba: picture(1).rgba }]);
    expect(storedPicture()).toBe(picture(1).rgba);
    await checkpointDesign('maker', design(3));
    expect(desktop.sent[3]).toEqual({ rgba: '', pictureFrom: 2 });
  });

  it('keep naming the last stored revision after a write that failed', async () => {
    await checkpointDesign('maker', design(1));
    desktop.fail = { code: 'WRITE_FAILED', message: 'Đĩa đầy' };
    await expect(checkpointDesign('maker', design(2))).rejects.toEqual(desktop.fail);
    desktop.fail = null;
    await checkpointDesign('maker', design(3));
    expect(desktop.sent.slice(1)).toEqual([{ rgba: '', pictureFrom: 1 }, { rgba: '', pictureFrom: 1 }]);
    expect(storedPicture()).toBe(picture(1).rgba);
  });
});

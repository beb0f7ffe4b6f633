// The rules of the picture tools, image generation, batch pictures and the
// emoji library, as tables of cases.
import { unzipSync, strFromU8 } from 'fflate';
import { describe, expect, test } from 'vitest';
import { batchBaseName, batchDesign, readBatch, runBatch, BATCH_TOO_LARGE, BATCH_TOO_MANY, BATCH_TOO_MANY_PIXELS, type BatchEntry, type BatchRoad } from './batch';
import { emojiAddress, emojiFile, foldText, importFavourites, listEmoji, normaliseFavourites, EMOJI_LIST, EMOJI_MISSING, type EmojiEntry } from './emoji';
import { newDocument, type Picture } from './makerDocument';
import { buildEmojiList, emojiAssets, emojiPictureFiles } from '../../scripts/emoji-assets.mjs';
import {
  addPrompt,
  addSamPoint,
  canProcess,
  modelMissingText,
  processBlocker,
  checkPuterRequest,
  checkResultPicture,
  importPrompts,
  isPuterReply,
  normalisePrompts,
  promptLabel,
  puterFrameAddress,
  puterReplyFile,
  type PictureAction,
  type SamPoint,
} from './pictureTools';

const picture = (width: number, height: number): Picture => ({ width, height, rgba: btoa('\0'.repeat(width * height * 4)) });

describe('picture tools', () => {
  const keep: SamPoint = { x: 1, y: 1, label: 1 };
  const background: SamPoint = { x: 2, y: 2, label: 0 };
  test.each<[string, PictureAction, [number, number] | null, SamPoint[], Partial<{ busy: boolean; running: boolean; connected: boolean }>, boolean]>([
    ['upscale of 640 px', 'scale2x', [640, 400], [], {}, true],
    ['upscale of 700 px', 'noise1_scale2x', [700, 400], [], {}, false],
    ['SAM of 700 px with a keep point', 'sam', [700, 400], [keep], {}, true],
    ['SAM with background points only', 'sam', [700, 400], [background, background], {}, false],
    ['no picture', 'scale2x', null, [], {}, false],
    ['no connection', 'scale2x', [100, 100], [], { connected: false }, false],
    ['studio busy', 'scale2x', [100, 100], [], { busy: true }, false],
    ['already running', 'scale2x', [100, 100], [], { running: true }, false],
  ])('%s', (_name, action, size, points, flags, expected) => {
    const state = { busy: false, running: false, connected: true, picture: size && { width: size[0], height: size[1] }, action, points, resolution: 520, ...flags };
    expect(canProcess(state)).toBe(expected);
  });

  // A disabled "Xử lý ảnh" says why, whenever the user can change it.
  // The resolutions it asks for are never the one in force.
  test.each<[string, PictureAction, [number, number] | null, SamPoint[], Partial<{ busy: boolean; connected: boolean; resolution: number }>, string | null]>([
    ['upscale of 700 px', 'scale2x', [700, 400], [], { resolution: 720 }, 'Waifu2x chỉ nhận ảnh cạnh dài tối đa 640 px; ảnh đang là 700 × 400 px. Chọn “Độ phân giải xử lý” 360 hoặc 520 px rồi thử lại'],
    ['an upscaled picture kept at 520 px', 'scale2x', [1040, 1040], [], { resolution: 520 }, 'ảnh đang là 1040 × 1040 px. Chọn “Độ phân giải xử lý” 360 px rồi thử lại'],
    ['an upscaled picture kept at 360 px', 'scale2x', [720, 720], [], { resolution: 360 }, 'Chọn “Độ phân giải xử lý” 520 px rồi thử lại'],
    ['SAM without a keep point', 'sam', [700, 400], [background], {}, 'Bấm lên ảnh để chọn ít nhất một điểm “Giữ vật thể”.'],
    ['no picture', 'sam', null, [], {}, 'Tải ảnh nguồn trước khi xử lý ảnh.'],
    ['no connection', 'scale2x', [100, 100], [], { connected: false }, 'Cần kết nối service trong Cài đặt để xử lý ảnh.'],
    ['studio busy: it passes', 'scale2x', [700, 400], [], { busy: true }, null],
    ['ready', 'sam', [700, 400], [keep], {}, null],
  ])('why not: %s', (_name, action, size, points, flags, reason) => {
    const state = { busy: false, running: false, connected: true, picture: size && { width: size[0], height: size[1] }, action, points, resolution: 520, ...flags };
    const said = processBlocker(state);
    if (reason === null) expect(said).toBeNull();
    else expect(said).toContain(reason);
  });

  test('a model file the desktop cannot read is said to be not installed, with what still works', () => {
    expect(modelMissingText('Không đọc được model ONNX "sam-vision_encoder_fp16"')).toBe(
      'Chưa cài mô hình AI “sam-vision_encoder_fp16” của SAM tách nền trên máy này (thiếu hoặc không đọc được file mô hình). Không có nó, các phần khác của Studio ảnh vẫn dùng được: sửa ảnh, chỉnh màu, dựng và xuất mô hình 3D.',
    );
    expect(modelMissingText('Không đọc được model ONNX "noise1_scale2x"')).toContain('của Waifu2x');
    expect(modelMissingText('Ảnh vượt giới hạn')).toBe('Ảnh vượt giới hạn');
  });

  test('points are scaled to picture pixels, clamped, and stop at 32', () => {
    const pic = { width: 200, height: 100 };
    let points: SamPoint[] = [];
    points = addSamPoint(points, { x: 50, y: 25, shownWidth: 100, shownHeight: 50 }, pic, 1);
    expect(points[0]).toEqual({ x: 100, y: 50, label: 1 });
    points = addSamPoint(points, { x: 100, y: 60, shownWidth: 100, shownHeight: 50 }, pic, 0);
    expect(points[1]).toEqual({ x: 199, y: 99, label: 0 });
    for (let i = 0; i < 40; i++) points = addSamPoint(points, { x: 1, y: 1, shownWidth: 100, shownHeight: 50 }, pic, 1);
    expect(points).toHaveLength(32);
  });

  test.each<[string, unknown, boolean]>([
    ['a whole 16 × 8 picture', picture(16, 8), true],
    ['1282 × 800', { width: 1282, height: 800, rgba: '' }, false],
    ['7 px side', picture(7, 8), false],
    ['fractional side', { ...picture(16, 8), width: 16.5 }, false],
    ['one byte short', { width: 8, height: 8, rgba: btoa('\0'.repeat(255)) }, false],
    ['not Base64', { width: 8, height: 8, rgba: '!!!' }, false],
    ['not an object', null, false],
  ])('result %s', (_name, value, ok) => {
    if (ok) expect(checkResultPicture(value)).toEqual(value);
    else expect(() => checkResultPicture(value)).toThrow('Ảnh xử lý không hợp lệ');
  });
});

describe('image generation requests and replies', () => {
  test.each<[string, unknown, string | null]>([
    ['a prompt', { prompt: 'mèo' }, null],
    ['prompt, model and reference', { prompt: 'mèo', model: 'gpt-image-1.5', reference: 'data:image/png;base64,AAAA' }, null],
    ['a list', [], 'Yêu cầu Puter không hợp lệ'],
    ['not an object', 'mèo', 'Yêu cầu Puter không hợp lệ'],
    ['an extra member', { prompt: 'mèo', seed: 1 }, 'Mô tả / ảnh tham chiếu không hợp lệ'],
    ['a blank prompt', { prompt: '   ' }, 'Mô tả / ảnh tham chiếu không hợp lệ'],
    ['a prompt of 4001 characters', { prompt: 'a'.repeat(4001) }, 'Mô tả / ảnh tham chiếu không hợp lệ'],
    ['a model of 121 characters', { prompt: 'a', model: 'm'.repeat(121) }, 'Mô tả / ảnh tham chiếu không hợp lệ'],
    ['a GIF reference', { prompt: 'a', reference: 'data:image/gif;base64,AAAA' }, 'Mô tả / ảnh tham chiếu không hợp lệ'],
  ])('%s', (_name, value, failure) => {
    if (failure) expect(() => checkPuterRequest(value)).toThrow(failure);
    else expect(checkPuterRequest(value)).toEqual(value);
  });

  test('the frame needs an origin of its own', () => {
    expect(puterFrameAddress('https://dich-vu.example/', 'http://127.0.0.1:5000')).toEqual({ url: 'https://dich-vu.example/v1/puter-frame', origin: 'https://dich-vu.example' });
    expect(() => puterFrameAddress('http://127.0.0.1:5000/api', 'http://127.0.0.1:5000')).toThrow('Puter cần service ở origin riêng với giao diện');
  });

  test('only the frame window, from its origin, answering the pending request is heard', () => {
    const frame = {};
    const expected = { window: frame, origin: 'https://dich-vu.example', requestId: 'r1' };
    const data = { type: 'kvt:puter-result', requestId: 'r1', image: 'x' };
    expect(isPuterReply({ source: frame, origin: expected.origin, data }, expected)).toBe(true);
    expect(isPuterReply({ source: {}, origin: expected.origin, data }, expected)).toBe(false);
    expect(isPuterReply({ source: frame, origin: 'https://khac.example', data }, expected)).toBe(false);
    expect(isPuterReply({ source: frame, origin: expected.origin, data: { ...data, requestId: 'r2' } }, expected)).toBe(false);
    expect(isPuterReply({ source: frame, origin: expected.origin, data: { ...data, type: 'kvt:puter-generate' } }, expected)).toBe(false);
    expect(isPuterReply({ source: frame, origin: expected.origin, data }, { ...expected, requestId: null })).toBe(false);
  });

  test('replies become a picture file or their failure', () => {
    expect(() => puterReplyFile({ error: 'x'.repeat(1000) }, 1)).toThrow(new Error('x'.repeat(300)));
    expect(() => puterReplyFile({ image: 'data:image/gif;base64,AAAA' }, 1)).toThrow('Puter trả ảnh không hợp lệ');
    expect(() => puterReplyFile({ image: 42 }, 1)).toThrow('Puter trả ảnh không hợp lệ');
    expect(() => puterReplyFile({ image: `data:image/png;base64,${'A'.repeat(26_666_672)}` }, 1)).toThrow('Ảnh Puter vượt 20 MB');
    const file = puterReplyFile({ image: 'data:image/jpeg;base64,/9j/' }, 1700000000000);
    expect([file.name, file.type, file.size]).toEqual(['puter-1700000000000.jpg', 'image/jpeg', 3]);
    expect(puterReplyFile({ image: 'data:image/webp;base64,AAAA' }, 5).name).toBe('puter-5.webp');
  });
});

describe('saved prompts', () => {
  test('saving a prompt that exists moves it to the front', () => {
    const list = normalisePrompts([{ text: 'một', ts: 1 }, { text: 'hai', ts: 2 }]);
    expect(addPrompt(list, '  hai ', 9)).toEqual([{ text: 'hai', ts: 9 }, { text: 'một', ts: 1 }]);
    expect(() => addPrompt(list, '   ', 9)).toThrow('Prompt cần 1–4000 ký tự');
  });

  test('normalising skips bad entries, repeats and keeps 200', () => {
    const raw = [{ text: ' a ', ts: -1 }, { text: 'a' }, 'b', { text: 7 }, { text: '' }, { text: 'x'.repeat(4001) }, { text: 'c', ts: Infinity }, { text: 'd', ts: 5 }];
    expect(normalisePrompts(raw)).toEqual([{ text: 'a', ts: 0 }, { text: 'c', ts: 0 }, { text: 'd', ts: 5 }]);
    expect(() => normalisePrompts({})).toThrow('Danh sách prompt phải là mảng');
    const imported = Array.from({ length: 250 }, (_, i) => ({ text: `p${i}`, ts: i }));
    expect(importPrompts([{ text: 'cũ', ts: 1 }], { prompts: imported })).toHaveLength(200);
    expect(importPrompts([{ text: 'cũ', ts: 1 }], [{ text: 'mới', ts: 2 }]).map((p) => p.text)).toEqual(['mới', 'cũ']);
    expect(promptLabel('y'.repeat(111))).toBe(`${'y'.repeat(110)}…`);
  });
});

describe('batch pictures', () => {
  const file = (name: string) => new File([''], name);
  test.each<[string, number, [number, number], string | null]>([
    ['21 files', 21, [8, 8], BATCH_TOO_MANY],
    ['five 1280 × 1280 pictures', 5, [1280, 1280], null],
    ['six 1280 × 1280 pictures', 6, [1280, 1280], BATCH_TOO_MANY_PIXELS],
  ])('%s', async (_name, count, [w, h], failure) => {
    const read = async () => ({ width: w, height: h, rgba: '' });
    const files = Array.from({ length: count }, (_, i) => file(`${i}.png`));
    if (failure) await expect(readBatch(files, read)).rejects.toThrow(failure);
    else expect(await readBatch(files, read)).toHaveLength(count);
  });

  test.each([
    [2, 'Ảnh 1 (copy).png', '002-Ảnh-1--copy-'],
    [1, 'meo.tar.gz', '001-meo-tar'],
    [12, 'không-đuôi', '012-không-đuôi'],
    [100, `${'a'.repeat(90)}.png`, `100-${'a'.repeat(80)}`],
  ])('base name of picture %i named %s', (position, name, base) => {
    expect(batchBaseName(position, name)).toBe(base);
  });

  test('a batch design copies the studio settings and nothing else', () => {
    const studio = { ...newDocument('studio'), mode: 'magnet', machine: 'u1' as const, edits: [{ cmd: 'erase' }], layers: { flip: true, colors: { 0: '#fff' } } };
    const design = batchDesign(studio as never, { fileName: 'a.png', picture: picture(8, 8) }, 'id-1', true);
    expect(design).toMatchObject({ id: 'id-1', revision: 1, mode: 'magnet', machine: 'u1', edits: [], layers: { flip: true }, mesh: null, fileName: 'a.png' });
    expect(Object.keys(design.layers)).toEqual(['flip']);
  });

  function road(fileBytes: number, log: string[]): BatchRoad {
    let n = 0;
    return {
      store: async (d) => void log.push(`store ${d.fileName}`),
      build: async (d, jobId) => (log.push(`build ${d.fileName} ${jobId}`), { parts: [] }),
      exportFile: async (format, _d, jobId) => (log.push(`export ${format} ${jobId}`), new Uint8Array(fileBytes)),
      release: async (d) => void log.push(`release ${d.id}`),
      newId: () => `id${++n}`,
      current: () => true,
      status: (text) => log.push(text),
    };
  }
  const entries = (count: number): BatchEntry[] => Array.from({ length: count }, (_, i) => ({ fileName: `anh ${i + 1}.png`, picture: picture(8, 8) }));

  test('the archive holds three files per picture and the manifest', async () => {
    const log: string[] = [];
    const archive = await runBatch({ ...newDocument('s'), mode: 'keychain' }, entries(2), false, road(10, log));
    expect(archive.name).toBe('maker-keychain-bo-anh.zip');
    const files = unzipSync(archive.bytes);
    expect(Object.keys(files).sort()).toEqual(['001-anh-1.3mf', '001-anh-1.stl', '001-anh-1.svg', '002-anh-2.3mf', '002-anh-2.stl', '002-anh-2.svg', 'manifest.json']);
    const manifest = JSON.parse(strFromU8(files['manifest.json']));
    expect(manifest.items.map((i: { projectId: string }) => i.projectId)).toEqual(['id1', 'id3']);
    expect(manifest.items[0]).toMatchObject({ fileName: 'anh 1.png', revision: 1, operation: 'maker', mode: 'keychain', machine: 'bambu' });
    expect(strFromU8(files['manifest.json'])).toContain('\n  "schemaVersion": 1');
    expect(log.slice(0, 6)).toEqual(['store anh 1.png', 'Đang dựng 1 / 2 · anh 1.png', 'build anh 1.png id2', 'export stl id2', 'export 3mf id2', 'export svg id2']);
  });

  test('the twelfth picture past 80 MB stops the batch before anything is saved', async () => {
    const log: string[] = [];
    // 12 pictures × 3 files × 2.4 MB = 86.4 MB; 11 pictures are 79.2 MB.
    await expect(runBatch(newDocument('s'), entries(12), false, road(2_400_000, log))).rejects.toThrow(BATCH_TOO_LARGE);
    expect(log.filter((l) => l.startsWith('store'))).toHaveLength(12);
  });

  test('a superseded batch stops at its next check', async () => {
    let checks = 0;
    const r = { ...road(1, []), current: () => ++checks < 3 };
    await expect(runBatch(newDocument('s'), entries(3), false, r)).rejects.toThrow('Đã dừng bộ ảnh');
  });
});

describe('emoji library', () => {
  const entry = (id: string, hang: number, ten = 'mặt', nhom = 0): EmojiEntry => ({ id, tep: id, ten, tu: '', nhom, hang });
  const base = { query: '', group: -1, showAll: false, favouritesOnly: false, favourites: [] as string[], offset: 0 };

  test('the list is whole and its entries well formed', () => {
    expect(EMOJI_LIST.nhom).toHaveLength(9);
    expect(EMOJI_LIST.emoji.length).toBeGreaterThan(1500);
    for (const e of EMOJI_LIST.emoji) expect(() => emojiAddress(e, 'twemoji')).not.toThrow();
  });

  // The page's list is emojibase's Vietnamese list as the asset writer makes
  // it, and every entry has its Twemoji picture (Noto where the set has one).
  test('the list is the one the packages give: 1,914 entries with their pictures', () => {
    const list = buildEmojiList();
    expect(EMOJI_LIST).toEqual(list);
    expect(list.emoji).toHaveLength(1914);
    expect(new Set(list.emoji.map((e: EmojiEntry) => e.id)).size).toBe(1914);
    const counts = [0, 0, 0];
    for (const e of list.emoji as EmojiEntry[]) counts[e.hang] += 1;
    expect(counts).toEqual([1386, 279, 249]);
    expect(list.emoji.filter((e: EmojiEntry) => e.tep !== e.id)).toHaveLength(220);
    const files: Map<string, string> = emojiPictureFiles(list);
    for (const e of list.emoji as EmojiEntry[]) expect(files.has(`emoji/svg/${e.tep}.svg`)).toBe(true);
    expect(files.get('emoji/svg/263a.svg')).toMatch(/^<svg [^>]*width="512"/);
    const noto = JSON.parse(files.get('emoji/noto/bo-noto.json')!);
    expect([noto.co, noto.thieu, noto.khung]).toEqual([1652, 262, 128]);
    expect(noto.cot).toHaveLength(6);
    expect(Object.keys(noto.so).sort()).toEqual([...noto.ids].sort());
    for (const id of noto.ids) expect(noto.so[id]).toEqual([expect.any(Number), expect.any(Number), expect.any(Number), expect.any(Number), expect.any(Number), expect.any(Number)]);
  });

  // Ids are the code points Unicode names each emoji by; the pictures are
  // named as Twemoji names its files.
  test.each([
    ['a character that shows as emoji by itself', '1f44d', '1f44d'],
    ['a character that needs its selector', '263a-fe0f', '263a'],
    ['a keycap', '23-fe0f-20e3', '23-20e3'],
    ['a joined sequence', '1f636-200d-1f32b-fe0f', '1f636-200d-1f32b-fe0f'],
    ['the eye in speech bubble', '1f441-fe0f-200d-1f5e8-fe0f', '1f441-200d-1f5e8'],
  ])('%s: id %s, picture %s', (_, id, tep) => {
    expect(EMOJI_LIST.emoji.find((e) => e.id === id)?.tep).toBe(tep);
  });

  test('the development server serves the pictures under /emoji/', async () => {
    let use: (request: { url: string }, response: Record<string, unknown>, next: () => void) => void = () => {};
    const plugin = emojiAssets() as unknown as { configureServer: (server: unknown) => void };
    plugin.configureServer({ middlewares: { use: (handler: typeof use) => (use = handler) } });
    const sent: { type?: string; body?: string } = {};
    const response = { setHeader: (_: string, value: string) => (sent.type = value), end: (body: string) => (sent.body = body) };
    let passed = 0;
    use({ url: '/emoji/svg/1f600.svg?import' }, response, () => (passed += 1));
    expect([sent.type, sent.body?.startsWith('<svg')]).toEqual(['image/svg+xml', true]);
    use({ url: '/emoji/svg/nope.svg' }, response, () => (passed += 1));
    use({ url: '/index.html' }, response, () => (passed += 1));
    expect(passed).toBe(2);
  });

  test('folded search finds accented names', () => {
    expect(foldText('Mặt Cười ĐỎ')).toBe('mat cuoi do');
    const found = listEmoji(EMOJI_LIST.emoji, { ...base, query: ' cuoi ' });
    expect(found.map((e) => e.id)).toContain('1f600');
  });

  test.each<[string, Partial<typeof base>, string[]]>([
    ['show-all off hides entries that need adjusting', { query: 'co' }, ['a']],
    ['show-all on lists them', { query: 'co', showAll: true }, ['a', 'b']],
    ['group filter', { group: 1, showAll: true }, ['c']],
    ['favourites filter', { favouritesOnly: true, favourites: ['c'], showAll: true }, ['c']],
    ['the id is searched too', { query: '1f3c', showAll: true }, ['c']],
  ])('%s', (_name, filter, ids) => {
    const entries = [entry('a', 0, 'cờ'), entry('b', 2, 'cờ đỏ'), entry('1f3c1', 1, 'người', 1)].map((e) => (e.id === '1f3c1' ? { ...e, id: 'c', tu: '1f3c1' } : e));
    expect(listEmoji(entries, { ...base, ...filter }).map((e) => e.id)).toEqual(ids);
  });

  test('pages of 72: the 73rd match is on page 2; a full page leaves "next" enabled and the next page empty', () => {
    const entries = Array.from({ length: 144 }, (_, i) => entry(`${(0x1f000 + i).toString(16)}`, 0));
    expect(listEmoji(entries, { ...base, offset: 72 })[0].id).toBe(entries[72].id);
    expect(listEmoji(entries, { ...base, offset: 72 })).toHaveLength(72);
    expect(listEmoji(entries, { ...base, offset: 144 })).toHaveLength(0);
  });

  test.each<[string, string, string]>([
    ['263a', 'twemoji', '/emoji/svg/263a.svg'],
    ['1f636-200d-1f32b-fe0f', 'noto', '/emoji/noto/1f636-200d-1f32b-fe0f.svg'],
    ['../x', 'twemoji', 'Emoji không hợp lệ'],
    ['1F600', 'twemoji', 'Emoji không hợp lệ'],
    ['1f600', 'apple', 'Emoji không hợp lệ'],
  ])('picture address of %s in %s', (tep, set, expected) => {
    if (expected.startsWith('/')) expect(emojiAddress({ tep }, set)).toBe(expected);
    else expect(() => emojiAddress({ tep }, set)).toThrow(expected);
  });

  test('"263a-fe0f" loads 263a.svg and is handed over as 263a-fe0f.svg; a missing picture says so', async () => {
    const asked: string[] = [];
    const fetcher = (async (url: string) => {
      asked.push(url);
      return url.includes('noto') ? new Response('', { status: 404 }) : new Response('<svg/>', { status: 200 });
    }) as unknown as typeof fetch;
    const smile = EMOJI_LIST.emoji.find((e) => e.id === '263a-fe0f') as EmojiEntry;
    const file = await emojiFile(smile, 'twemoji', fetcher);
    expect([asked[0], file.name, file.type]).toEqual(['/emoji/svg/263a.svg', '263a-fe0f.svg', 'image/svg+xml']);
    await expect(emojiFile(smile, 'noto', fetcher)).rejects.toThrow(EMOJI_MISSING);
  });

  test('a favourite kept under an earlier id with its selector stays a favourite', () => {
    expect(normaliseFavourites(['1f44d-fe0f', '1f44d', '263a-fe0f', '263a', 'abc-fe0f'])).toEqual(['1f44d', '263a-fe0f']);
  });

  test('favourites: known ids only, no repeats, at most 200, imported ones first', () => {
    const known = new Set(Array.from({ length: 400 }, (_, i) => `e${i}`));
    const file = { emoYeuThich: ['x1', 'x2', ...Array.from({ length: 300 }, (_, i) => `e${i + 100}`)] };
    const merged = importFavourites(['e0', 'e1'], file, known);
    expect(merged).toHaveLength(200);
    expect(merged[0]).toBe('e100');
    expect(merged).not.toContain('x1');
    expect(normaliseFavourites(['e1', 'e1', 'e2', 7], known)).toEqual(['e1', 'e2']);
    expect(() => normaliseFavourites({}, known)).toThrow('Danh sách emoji yêu thích phải là mảng');
  });
});

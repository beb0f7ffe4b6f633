import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  DEFAULT_FAILURE_TEXT,
  SHELL_UNREACHABLE_TEXT,
  base64Utf8,
  errorText,
  invokeCommand,
  isDesktopHost,
  keptMeshExport,
  saveFile,
  saveJsonFile,
} from './bridge';
import { setPrintPreparation } from './printPreparation';

interface Sent {
  url: string;
  init: RequestInit;
}

function desktopWith(reply: () => Response): Sent[] {
  const sent: Sent[] = [];
  vi.stubGlobal('window', { __BRELVO_DESKTOP__: true });
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    sent.push({ url, init });
    return reply();
  });
  return sent;
}

const json = (status: number, text: string) =>
  new Response(text, { status, headers: { 'Content-Type': 'application/json' } });

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  setPrintPreparation(async (file) => file);
});

describe('desktop host flag', () => {
  it('is read afresh and a missing flag is false', () => {
    expect(isDesktopHost()).toBe(false);
    vi.stubGlobal('window', {});
    expect(isDesktopHost()).toBe(false);
    vi.stubGlobal('window', { __BRELVO_DESKTOP__: true });
    expect(isDesktopHost()).toBe(true);
  });
});

describe('errorText', () => {
  it.each<[string, unknown, boolean, string]>([
    ['a script error', new Error('Lỗi riêng'), false, 'Lỗi riêng'],
    ['a bare text', 'Bộ dựng Maker đang bận.', false, 'Bộ dựng Maker đang bận.'],
    ['a bare code', 'SVG_EMPTY', false, 'File SVG không có hình nào để dựng.'],
    ['a reader text', 'invalid args `jobId` for command `x`: missing', false, 'Dữ liệu gửi cho lệnh không hợp lệ ở “jobId”.'],
    ['a script error carrying a code', new Error('TEXT_REQUEST_LIMIT'), false, 'Yêu cầu dựng sản phẩm chữ vượt 8 MiB: font hoặc hình SVG quá lớn.'],
    ['an empty script error', new Error(''), false, 'Riêng'],
    ['the JSON reader on a file that is not JSON', new SyntaxError(`Unexpected token 'P', "PK" is not valid JSON`), false, 'Riêng'],
    ['a CommandError on a screen that shows its own sentence', { code: 'READ_FAILED', message: 'Không đọc được' }, false, 'Riêng'],
    ['a CommandError where the command message is shown', { code: 'READ_FAILED', message: 'Không đọc được' }, true, 'Không đọc được'],
    ['a CommandError whose message is a number', { code: 'X', message: 7 }, true, '7'],
    ['null', null, true, 'Riêng'],
    ['a number', 42, false, 'Riêng'],
  ])('%s', (_label, failure, useCommandMessage, expected) => {
    expect(errorText(failure, 'Riêng', { useCommandMessage })).toBe(expected);
  });

  it('falls back to the common sentence', () => {
    expect(errorText(undefined)).toBe(DEFAULT_FAILURE_TEXT);
  });

  it('turns a call that never reached the shell into one Vietnamese sentence', async () => {
    const offline = async () => {
      throw new TypeError('Failed to fetch');
    };
    const failure = await invokeCommand('load_design', { id: 'x' }, {}, offline).catch((e) => e);
    expect(errorText(failure)).toBe(SHELL_UNREACHABLE_TEXT);
  });

  it('passes a JSON CommandError through invokeCommand unchanged', async () => {
    const failing = async () => json(400, '{"code":"WRITE_FAILED","message":"Không ghi được tệp."}');
    const failure = await invokeCommand('save_project', {}, {}, failing).catch((e) => e);
    expect(failure).toEqual({ code: 'WRITE_FAILED', message: 'Không ghi được tệp.' });
    expect(errorText(failure, 'Không lưu được dự án', { useCommandMessage: true })).toBe('Không ghi được tệp.');
  });
});

describe('saveFile', () => {
  it('refuses SCAD names in any letter case before anything else', async () => {
    const sent = desktopWith(() => json(200, '"/x"'));
    await expect(saveFile(new Uint8Array([1]), 'mau.SCAD')).rejects.toThrow('Định dạng xuất SCAD đã được bỏ.');
    expect(sent).toEqual([]);
  });

  it('sends the bytes with the Base64 of the UTF-8 name on the desktop', async () => {
    const sent = desktopWith(() => json(200, '"/home/u/Móc khóa.stl"'));
    const bytes = new Uint8Array([1, 2, 3]);
    expect(await saveFile(bytes, 'Móc khóa.stl')).toBe('/home/u/Móc khóa.stl');
    expect(sent).toHaveLength(1);
    expect(sent[0].url).toBe('ipc://localhost/save_artifact_binary');
    expect(sent[0].init.body).toBe(bytes);
    const name = new Headers(sent[0].init.headers).get('x-artifact-name')!;
    expect(name).toBe(base64Utf8('Móc khóa.stl'));
    expect(new TextDecoder().decode(Uint8Array.from(atob(name), (c) => c.charCodeAt(0)))).toBe('Móc khóa.stl');
  });

  it('answers null when the native save dialog was cancelled', async () => {
    desktopWith(() => json(200, 'null'));
    expect(await saveFile(new Uint8Array([1]), 'a.png', 'image/png')).toBeNull();
  });

  it('hands 3MF and ZIP files to print preparation, and a cancel there ends the save', async () => {
    const sent = desktopWith(() => json(200, '"/p"'));
    const seen: string[] = [];
    setPrintPreparation(async (file) => {
      seen.push(file.name);
      return file.name.startsWith('huy') ? null : { ...file, name: 'da-chuan-bi.3mf' };
    });
    expect(await saveFile(new Uint8Array([1]), 'huy.3MF')).toBeNull();
    expect(await saveFile(new Uint8Array([1]), 'ban.zip')).toBe('/p');
    expect(await saveFile(new Uint8Array([1]), 'ban.stl')).toBe('/p');
    expect(seen).toEqual(['huy.3MF', 'ban.zip']);
    expect(sent.map((s) => new Headers(s.init.headers).get('x-artifact-name'))).toEqual([
      base64Utf8('da-chuan-bi.3mf'),
      base64Utf8('ban.stl'),
    ]);
  });

  it('saves an export whose mesh the desktop kept through the desktop, prepared, under the save job', async () => {
    const sent = desktopWith(() => json(200, '"/p/moc.3mf"'));
    const prepared = new Uint8Array([9]);
    setPrintPreparation(async (file) => ({ ...file, bytes: prepared }));
    const kept = keptMeshExport(new Uint8Array([1]), 'export-job');
    expect(await saveFile(kept, 'móc.3mf', 'model/3mf', { saveJob: 'save-job' })).toBe('/p/moc.3mf');
    // A copy of the same bytes is no kept export: the ordinary save.
    expect(await saveFile(new Uint8Array([1]), 'móc.3mf')).toBe('/p/moc.3mf');
    expect(sent.map((s) => s.url)).toEqual(['ipc://localhost/save_local_maker_3mf', 'ipc://localhost/save_artifact_binary']);
    expect(sent[0].init.body).toBe(prepared);
    const headers = new Headers(sent[0].init.headers);
    expect([headers.get('x-artifact-name'), headers.get('x-maker-export'), headers.get('x-maker-job')]).toEqual([base64Utf8('móc.3mf'), 'export-job', 'save-job']);
  });

  it('downloads in a plain browser and revokes the address 1000 ms later', async () => {
    vi.useFakeTimers();
    const clicks: string[] = [];
    const revoked: string[] = [];
    const link = { click: () => clicks.push(link.download), remove() {}, style: {}, href: '', download: '', rel: '' };
    vi.stubGlobal('window', {});
    vi.stubGlobal('document', { createElement: () => link, body: { appendChild() {} } });
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:x');
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation((u) => void revoked.push(u));
    expect(await saveJsonFile({ a: 1 }, 'cau-hinh.json')).toBe('cau-hinh.json');
    expect(clicks).toEqual(['cau-hinh.json']);
    const blob = vi.mocked(URL.createObjectURL).mock.calls[0][0] as Blob;
    expect(blob.type).toBe('application/json');
    expect(await blob.text()).toBe('{\n  "a": 1\n}');
    vi.advanceTimersByTime(999);
    expect(revoked).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(revoked).toEqual(['blob:x']);
  });
});

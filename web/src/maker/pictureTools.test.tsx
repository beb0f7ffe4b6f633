// @vitest-environment happy-dom
// The picture tools panel on the desktop road: the run reaches
// `process_local_image` with the working picture, a valid result is applied,
// a command failure shows its message, and a cancel is sent for the held job.
import { act, createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { until } from '../testing/until';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

const calls = vi.hoisted(() => ({
  invoked: [] as { name: string; args: Record<string, unknown> }[],
  reply: null as null | ((args: Record<string, unknown>) => Promise<unknown>),
}));
vi.mock('../native/bridge', async (original) => ({
  ...(await original<typeof import('../native/bridge')>()),
  invokeCommand: (name: string, args: Record<string, unknown>) => {
    calls.invoked.push({ name, args });
    return name === 'process_local_image' && calls.reply ? calls.reply(args) : Promise.resolve(null);
  },
}));

import { PictureToolsPanel } from './PictureTools';

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;
const picture = { width: 8, height: 8, rgba: btoa('\0'.repeat(256)) };
const result = { width: 16, height: 16, rgba: btoa('\x01'.repeat(1024)) };
const connection = { url: 'http://127.0.0.1', token: 't' };

let host: HTMLElement;
let root: Root;
let applied: unknown[];
beforeEach(() => {
  calls.invoked.length = 0;
  applied = [];
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  act(() => root.render(createElement(PictureToolsPanel, { picture, pictureUrl: '', connection, desktop: true, disabled: false, resolution: 520, onApply: (r) => applied.push(r) })));
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

const button = (text: string) => [...host.querySelectorAll('button')].find((b) => b.textContent === text) as HTMLButtonElement;
const flush = () => act(async () => new Promise((r) => setTimeout(r, 0)));

describe('picture tools panel', () => {
  test('a run calls the native command and applies a valid result', async () => {
    calls.reply = async () => result;
    act(() => button('Xử lý ảnh').click());
    await flush();
    const call = calls.invoked.find((c) => c.name === 'process_local_image');
    expect(call?.args).toMatchObject({ connection, action: 'scale2x', image: picture });
    expect(call?.args.points).toBeUndefined();
    expect(typeof call?.args.jobId).toBe('string');
    expect(applied).toEqual([result]);
  });

  test.each<[string, () => Promise<unknown>, string]>([
    ['a command failure', () => Promise.reject({ code: 'LOCAL_IMAGE_FAILED', message: 'Thiếu mô hình xử lý ảnh' }), 'Thiếu mô hình xử lý ảnh'],
    ['a result of the wrong size', async () => ({ width: 1282, height: 800, rgba: '' }), 'Ảnh xử lý không hợp lệ'],
    ['a failure without a message', () => Promise.reject(42), 'Không xử lý được ảnh'],
    [
      'a model that is not installed',
      () => Promise.reject({ code: 'LOCAL_IMAGE_FAILED', message: 'Không đọc được model ONNX "scale2x"' }),
      'Chưa cài mô hình AI “scale2x” của Waifu2x trên máy này (thiếu hoặc không đọc được file mô hình). Không có nó, các phần khác của Studio ảnh vẫn dùng được: sửa ảnh, chỉnh màu, dựng và xuất mô hình 3D.',
    ],
  ])('%s shows its text and applies nothing', async (_name, reply, text) => {
    calls.reply = reply;
    act(() => button('Xử lý ảnh').click());
    await flush();
    expect(host.querySelector('[role="alert"]')?.textContent).toBe(text);
    expect(applied).toEqual([]);
  });

  test('a picture over 640 px disables the upscaling and says why beside the button', () => {
    const wide = { width: 700, height: 400, rgba: btoa('\0'.repeat(700 * 400 * 4)) };
    act(() => root.render(createElement(PictureToolsPanel, { picture: wide, pictureUrl: '', connection, desktop: true, disabled: false, resolution: 520, onApply: () => {} })));
    const process = button('Xử lý ảnh');
    expect(process.disabled).toBe(true);
    const why = host.querySelector('[data-testid="picture-process-why"]')!;
    expect(why.textContent).toContain('ảnh đang là 700 × 400 px');
    expect(process.getAttribute('aria-describedby')).toBe(why.id);
  });

  test('a cancel is sent for the held job, which stays shown until its reply', async () => {
    let finish: (v: unknown) => void = () => {};
    calls.reply = () => new Promise((r) => (finish = r));
    act(() => button('Xử lý ảnh').click());
    await flush();
    act(() => button('Hủy xử lý ảnh').click());
    const jobId = calls.invoked.find((c) => c.name === 'process_local_image')?.args.jobId;
    expect(calls.invoked.find((c) => c.name === 'cancel_local_image')?.args).toEqual({ jobId });
    expect(host.querySelector('[data-testid="picture-process"]')?.textContent).toBe('Đang huỷ xử lý…');
    await act(async () => finish(result));
    await flush();
    expect(applied).toEqual([]);
    expect(host.querySelector('[data-testid="picture-process"]')?.textContent).toBe('Xử lý ảnh');
  });

  test('in a plain browser the run is an "image-assist" job of the service, its result the mesh preview', async () => {
    const submitted: unknown[] = [];
    const client = {
      submit: async (projectId: string, revision: number, parameters: unknown, options: { operation?: string }) => {
        submitted.push({ revision, parameters, operation: options.operation, projectId: typeof projectId });
        return { jobId: 'j1', status: 'queued' };
      },
      poll: async () => ({ jobId: 'j1', status: 'succeeded' }),
      cancel: async () => ({ jobId: 'j1', status: 'cancelled' }),
      mesh: async () => ({ preview: result }),
    };
    act(() => root.render(createElement(PictureToolsPanel, { picture, pictureUrl: '', connection, desktop: false, client: client as never, disabled: false, resolution: 520, onApply: (r) => applied.push(r) })));
    act(() => button('Xử lý ảnh').click());
    await until(() => applied.length > 0, 'the finished job applied');
    expect(submitted).toEqual([{ revision: 0, parameters: { action: 'scale2x', image: picture }, operation: 'image-assist', projectId: 'string' }]);
    expect(calls.invoked.filter((c) => c.name === 'process_local_image')).toEqual([]);
    expect(applied).toEqual([result]);
  });

  test('in a plain browser "Hủy xử lý ảnh" shows once the job is submitted and cancels it at the service', async () => {
    const cancelled: string[] = [];
    const client = {
      submit: async () => ({ jobId: 'j2', status: 'queued' }),
      poll: async () => ({ jobId: 'j2', status: 'running' }),
      cancel: async (jobId: string) => (cancelled.push(jobId), { jobId, status: 'cancelled' }),
      mesh: async () => ({ preview: result }),
    };
    act(() => root.render(createElement(PictureToolsPanel, { picture, pictureUrl: '', connection, desktop: false, client: client as never, disabled: false, resolution: 520, onApply: (r) => applied.push(r) })));
    act(() => button('Xử lý ảnh').click());
    await flush();
    expect(button('Hủy xử lý ảnh')).toBeDefined();
    act(() => button('Hủy xử lý ảnh').click());
    expect(cancelled).toEqual(['j2']);
    await until(() => button('Hủy xử lý ảnh') === undefined, 'the cancel button gone');
    expect(host.querySelector('[data-testid="picture-process"]')?.textContent).toBe('Xử lý ảnh');
    expect(applied).toEqual([]);
  });
});

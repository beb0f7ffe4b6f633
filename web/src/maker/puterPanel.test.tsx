// @vitest-environment happy-dom
// @vitest-environment-options {"settings":{"disableIframePageLoading":true,"disableJavaScriptFileLoading":true,"handleDisabledFileLoadingAsSuccess":true}}
// The image-generation panel and its frame: the request goes to the frame
// window for the frame's origin only, a reply from any other window is
// ignored, and the frame's picture is handed to the studio as a file; a
// failure leaves no status that points to the closed frame.
import { act, createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { PuterPanel } from './PictureTools';

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;
const connection = { url: 'https://dich-vu.example', token: 't' };
const PNG = 'data:image/png;base64,iVBORw0KGgo=';

let host: HTMLElement;
let root: Root;
let files: File[];
beforeEach(() => {
  files = [];
  window.localStorage.clear();
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

// `refusal`: the studio refuses every picture with it.
function render(url = connection.url, refusal = '') {
  const onPictureFile = (f: File) => {
    if (refusal) throw new Error(refusal);
    files.push(f);
  };
  act(() => root.render(createElement(PuterPanel, { connection: { ...connection, url }, documentId: 'd1', onPictureFile })));
}
function typePrompt(text: string) {
  const box = host.querySelector('textarea') as HTMLTextAreaElement;
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(box, text);
    box.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
const button = (text: string) => [...host.querySelectorAll('button')].find((b) => b.textContent === text) as HTMLButtonElement;
// The frame's window as the panel sees it (the test loads no frame page).
function fakeWindow(frame: HTMLIFrameElement, post: (data: Record<string, unknown>, origin: string) => void) {
  const win = { postMessage: post };
  Object.defineProperty(frame, 'contentWindow', { value: win, configurable: true });
  return win;
}
// Prepares a request and loads its frame: the frame's window and the
// request id posted to it.
function prepareInFrame() {
  act(() => button('Chuẩn bị tạo ảnh Puter').click());
  const frame = host.querySelector('iframe') as HTMLIFrameElement;
  const posted: Record<string, unknown>[] = [];
  const target = fakeWindow(frame, (data) => posted.push(data));
  act(() => frame.dispatchEvent(new Event('load')));
  return { target, requestId: posted[0]?.requestId };
}
const deliver = (source: unknown, origin: string, data: unknown) =>
  act(async () => {
    window.dispatchEvent(new MessageEvent('message', { source: source as Window, origin, data }));
    await new Promise((r) => setTimeout(r, 0));
  });

describe('image generation panel', () => {
  test('the request is posted to the frame; only the frame answers it', async () => {
    render();
    typePrompt('một chú mèo');
    act(() => button('Chuẩn bị tạo ảnh Puter').click());
    const frame = host.querySelector('iframe') as HTMLIFrameElement;
    expect(frame.getAttribute('src')).toBe('https://dich-vu.example/v1/puter-frame');
    expect(frame.getAttribute('sandbox')).toBe('allow-scripts allow-same-origin allow-popups allow-popups-to-escape-sandbox allow-forms');
    const posted: { data: Record<string, unknown>; origin: string }[] = [];
    const target = fakeWindow(frame, (data, origin) => posted.push({ data, origin }));
    act(() => frame.dispatchEvent(new Event('load')));
    expect(posted).toHaveLength(1);
    expect(posted[0].origin).toBe('https://dich-vu.example');
    expect(posted[0].data).toMatchObject({ type: 'kvt:puter-generate', prompt: 'một chú mèo' });
    const requestId = posted[0].data.requestId;

    await deliver(window, 'https://dich-vu.example', { type: 'kvt:puter-result', requestId, image: PNG });
    await deliver(target, 'https://khac.example', { type: 'kvt:puter-result', requestId, image: PNG });
    await deliver(target, 'https://dich-vu.example', { type: 'kvt:puter-result', requestId: 'other', image: PNG });
    expect(files).toHaveLength(0);
    await deliver(target, 'https://dich-vu.example', { type: 'kvt:puter-result', requestId, image: PNG });
    expect(files.map((f) => [f.type, /^puter-\d+\.png$/.test(f.name)])).toEqual([['image/png', true]]);
    expect(host.textContent).toContain('Puter đã trả ảnh về Maker.');
    expect(host.querySelector('iframe')).toBeNull();
  });

  test('a frame error shows its first 300 characters; the service of the page itself is refused', async () => {
    render();
    typePrompt('mèo');
    const { target, requestId } = prepareInFrame();
    expect(host.querySelector('[role="status"]')?.textContent).toBe('Bấm Tiếp tục với Puter ở khung bên dưới để đăng nhập/tạo ảnh.');
    await deliver(target, 'https://dich-vu.example', { type: 'kvt:puter-result', requestId, error: 'x'.repeat(1000) });
    expect(host.querySelector('[role="alert"]')?.textContent).toBe('x'.repeat(300));
    // The frame it pointed to is closed: no status is left pointing to it.
    expect(host.querySelector('iframe')).toBeNull();
    expect(host.querySelector('[role="status"]')).toBeNull();
    expect(files).toHaveLength(0);

    act(() => button('Chuẩn bị tạo ảnh Puter').click());
    fakeWindow(host.querySelector('iframe') as HTMLIFrameElement, () => {});
    act(() => button('Dừng nhận ảnh').click());
    expect(host.textContent).toContain('Đã dừng nhận ảnh.');
    expect(host.querySelector('iframe')).toBeNull();

    render(window.location.origin);
    act(() => button('Chuẩn bị tạo ảnh Puter').click());
    expect(host.querySelector('[role="alert"]')?.textContent).toBe('Puter cần service ở origin riêng với giao diện');
  });

  test('a picture the studio refuses is said, and the status no longer points to the closed frame', async () => {
    render(connection.url, 'Không đọc được ảnh');
    typePrompt('mèo');
    const { target, requestId } = prepareInFrame();
    await deliver(target, 'https://dich-vu.example', { type: 'kvt:puter-result', requestId, image: PNG });
    expect(host.querySelector('[role="alert"]')?.textContent).toBe('Không đọc được ảnh');
    expect(host.querySelector('iframe')).toBeNull();
    expect(host.querySelector('[role="status"]')).toBeNull();
  });

  // The reader's own failure is English (a DOMException); the panel says it in its words.
  test.each([
    ['the reader fails', 'Không đọc được ảnh tham chiếu', (reader: FileReader) => reader.onerror?.(new ProgressEvent('error') as ProgressEvent<FileReader>)],
    ['the file reads as no picture', 'Mô tả / ảnh tham chiếu không hợp lệ', (reader: FileReader) => {
      Object.defineProperty(reader, 'result', { value: 'data:text/plain;base64,AA==' });
      reader.onload?.(new ProgressEvent('load') as ProgressEvent<FileReader>);
    }],
  ])('a reference picture that cannot be used: %s', async (_, message, finish) => {
    const real = window.FileReader;
    class FailingReader extends real {
      override readAsDataURL() {
        Object.defineProperty(this, 'error', { value: new DOMException('The requested file could not be read', 'NotReadableError') });
        setTimeout(() => finish(this), 0);
      }
    }
    window.FileReader = FailingReader as typeof FileReader;
    try {
      render();
      const input = host.querySelector('input[type="file"][accept="image/png,image/jpeg,image/webp"]') as HTMLInputElement;
      Object.defineProperty(input, 'files', { value: [new File([new Uint8Array(4)], 'mau.png', { type: 'image/png' })], configurable: true });
      await act(async () => {
        input.dispatchEvent(new Event('change', { bubbles: true }));
        await new Promise((r) => setTimeout(r, 10));
      });
      expect(host.querySelector('[role="alert"]')?.textContent).toBe(message);
      expect(button('Bỏ ảnh tham chiếu AI')).toBeUndefined();
    } finally {
      window.FileReader = real;
    }
  });
});

import { describe, expect, it } from 'vitest';
import { buildRequest, commandUrl, invokeCommand } from './ipc';

function reply(status: number, body: BodyInit | null, type: string): typeof fetch {
  return async () => new Response(body, { status, headers: { 'Content-Type': type } });
}

describe('ipc transport', () => {
  it('escapes built-in command names into the path', () => {
    expect(commandUrl('plugin:app|version')).toBe('ipc://localhost/plugin%3Aapp%7Cversion');
    expect(commandUrl('load_design')).toBe('ipc://localhost/load_design');
  });

  it('sends named arguments as JSON and bytes with their headers', async () => {
    const json = buildRequest({ jobId: 'x' });
    expect(json.body).toBe('{"jobId":"x"}');
    expect(new Headers(json.headers).get('Content-Type')).toBe('application/json');

    const bytes = new Uint8Array([1, 2, 3]);
    const raw = buildRequest(bytes, { headers: [['x-artifact-name', 'YS5zdGw=']] });
    expect(raw.body).toBe(bytes);
    const headers = new Headers(raw.headers);
    expect(headers.get('x-artifact-name')).toBe('YS5zdGw=');
    expect(headers.get('Content-Type')).toBe('application/octet-stream');
  });

  it('answers JSON, bytes, and rejects with the failure value unchanged', async () => {
    expect(await invokeCommand('a', {}, {}, reply(200, 'true', 'application/json'))).toBe(true);
    const buffer = await invokeCommand('b', {}, {}, reply(200, new Uint8Array([7, 8]), 'application/octet-stream'));
    expect(new Uint8Array(buffer as ArrayBuffer)).toEqual(new Uint8Array([7, 8]));
    await expect(
      invokeCommand('c', {}, {}, reply(400, '{"code":"READ_FAILED","message":"m"}', 'application/json')),
    ).rejects.toEqual({ code: 'READ_FAILED', message: 'm' });
    await expect(invokeCommand('d', {}, {}, reply(403, '"Command d not found"', 'application/json'))).rejects.toBe(
      'Command d not found',
    );
  });
});

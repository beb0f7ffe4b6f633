// @vitest-environment happy-dom
// The U1 tools page: the convert button waits for a project, an opened
// project sets its filament count and clamps the heads, and a bad file
// shows its message.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { strToU8, zipSync } from 'fflate';
import { afterEach, describe, expect, test } from 'vitest';
import { outputName, U1Converter } from './U1Converter';

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  document.body.innerHTML = '';
});

function mount() {
  const host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  act(() => root!.render(<U1Converter />));
  return host;
}

const button = (host: HTMLElement) => [...host.querySelectorAll('button')].find((b) => b.textContent === 'Chuyển đổi và tải 3MF U1') as HTMLButtonElement;
const projectInput = (host: HTMLElement) => host.querySelector('input[accept=".3mf"]') as HTMLInputElement;

async function choose(input: HTMLInputElement, file: File) {
  Object.defineProperty(input, 'files', { value: [file], configurable: true });
  await act(async () => {
    input.dispatchEvent(new Event('change', { bubbles: true }));
    await new Promise((r) => setTimeout(r, 20));
  });
}

describe('U1 converter page', () => {
  test('opening a two-filament project clamps the heads and enables converting', async () => {
    const host = mount();
    expect(button(host).disabled).toBe(true);
    const bytes = zipSync({
      '3D/3dmodel.model': strToU8('<model/>'),
      'Metadata/project_settings.config': strToU8('{"filament_colour":["#FF0000","#00FF00"]}'),
    });
    await choose(projectInput(host), new File([bytes], 'moc.3mf'));
    expect(host.textContent).toContain('moc.3mf · 2 filament');
    expect([...host.querySelectorAll('select')].slice(0, 4).map((s) => s.value)).toEqual(['0', '1', '1', '1']);
    expect(button(host).disabled).toBe(false);
    // Undo goes back to the page without a project.
    const undo = [...host.querySelectorAll('button')].find((b) => b.textContent?.includes('Quay lại')) as HTMLButtonElement;
    act(() => undo.click());
    expect(button(host).disabled).toBe(true);
    expect(host.textContent).not.toContain('moc.3mf');
  });

  test('a file that is not a ZIP shows its message', async () => {
    const host = mount();
    await choose(projectInput(host), new File([new Uint8Array(100)], 'hong.3mf'));
    expect(host.querySelector('[role="alert"]')?.textContent).toBe('Không tìm thấy ZIP directory');
    expect(button(host).disabled).toBe(true);
  });

  test('output name', () => {
    expect(outputName('Moc khoa.3MF')).toBe('Moc khoa-U1.3mf');
  });
});

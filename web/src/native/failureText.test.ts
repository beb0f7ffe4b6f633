import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { ARGUMENT_INVALID_PREFIX, failureSentence, isVietnamese } from './failureText';
import table from './failureTexts.json';

const ROOT = join(__dirname, '..', '..', '..');

describe('failureTexts.json', () => {
  it('holds a Vietnamese sentence for every code, and a detail form only beside one', () => {
    for (const [code, sentence] of Object.entries(table.codes)) {
      expect(code).toMatch(/^[A-Z][A-Z0-9]*(_[A-Z0-9]+)+$/);
      expect(isVietnamese(sentence), `${code}: ${sentence}`).toBe(true);
      expect(sentence.endsWith('.'), code).toBe(true);
    }
    for (const [code, sentence] of Object.entries(table.details)) {
      expect(Object.keys(table.codes)).toContain(code);
      expect(sentence.split('{}').length, code).toBe(2);
      expect(isVietnamese(sentence.replace('{}', 'x')), code).toBe(true);
    }
  });
});

describe('failureSentence', () => {
  it.each<[string, string, string]>([
    ['a code', 'INVALID_MAKER_IMAGE', table.codes.INVALID_MAKER_IMAGE],
    ['a code with its detail', 'UNSUPPORTED_GLYPH: ☃', 'Font đang chọn không có ký tự “☃”. Chọn font hỗ trợ tiếng Việt.'],
    ['a field code', 'INVALID_INPUT: chu', 'Thông số không hợp lệ: chu'],
    ['a detail the sentence leaves out', 'MAKER_INTERNAL_ERROR: vector::at', table.codes.MAKER_INTERNAL_ERROR],
    ['a code with the export sentence after it', 'STALE_NATIVE_TEXT. Hãy dựng lại mô hình trước khi xuất.', 'Sản phẩm chữ đã thay đổi. Hãy dựng lại trước khi xuất. Hãy dựng lại mô hình trước khi xuất.'],
    ['a Vietnamese sentence', 'Bộ dựng Maker đang bận.', 'Bộ dựng Maker đang bận.'],
    ['a Vietnamese sentence naming a file', 'Không tìm thấy font A.ttf trong gói tài nguyên.', 'Không tìm thấy font A.ttf trong gói tài nguyên.'],
    ['a missing field', 'invalid args `request` for command `build_local_maker`: missing field `mode`', `${ARGUMENT_INVALID_PREFIX}request”: thiếu mục “mode”.`],
    ['a missing argument', 'invalid args `projectId` for command `build_local_maker`: command build_local_maker missing required key projectId', `${ARGUMENT_INVALID_PREFIX}projectId”: thiếu mục “projectId”.`],
    ['an unknown member', 'invalid args `connection` for command `x`: unknown field `u`, expected `url` or `token`', `${ARGUMENT_INVALID_PREFIX}connection”: mục “u” không được hỗ trợ.`],
    ['a wrong kind', 'invalid args `imageOnly` for command `x`: invalid type: integer `1`, expected a boolean', `${ARGUMENT_INVALID_PREFIX}imageOnly”: sai kiểu dữ liệu.`],
    ['a bytes body', 'invalid args `jobId` for command `x`: command x expected a value for key jobId but the IPC call used a bytes payload', `${ARGUMENT_INVALID_PREFIX}jobId”: cần dữ liệu JSON.`],
  ])('%s', (_label, text, expected) => {
    expect(failureSentence(text)).toBe(expected);
    expect(isVietnamese(failureSentence(text))).toBe(true);
  });

  it('passes any other text as it came', () => {
    for (const text of ['NOT_A_CODE_WE_KNOW', 'No such file or directory', 'x'.repeat(300)]) {
      expect(failureSentence(text)).toBe(text);
    }
  });
});

// Every failure code written in the native builders or their geometry
// programs has its sentence, so no screen shows a bare code.
describe('codes of the builders and programs', () => {
  const NOT_FAILURES = new Set(['XDG_DATA_HOME', 'XDG_DATA_DIRS', 'NODE_PATH', 'NODE_OPTIONS', 'WEBKIT_SKIA_ENABLE_CPU_RENDERING']);

  function sources(folder: string, extensions: string[]): string[] {
    const found: string[] = [];
    for (const name of readdirSync(folder)) {
      const path = join(folder, name);
      if (name === 'node_modules' || name === 'test' || name === 'testing') continue;
      if (statSync(path).isDirectory()) found.push(...sources(path, extensions));
      else if (extensions.some((extension) => name.endsWith(extension)) && !name.includes('.test.')) found.push(path);
    }
    return found;
  }

  it('are all in the table', () => {
    const files = [
      ...sources(join(ROOT, 'src'), ['.cpp', '.h']),
      ...['maker', 'text', 'timetable', 'kernel', 'host'].flatMap((program) => sources(join(ROOT, 'geometry', program), ['.js'])),
    ];
    expect(files.length).toBeGreaterThan(100);
    const missing = new Set<string>();
    for (const file of files) {
      for (const match of readFileSync(file, 'utf8').matchAll(/["'`]([A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+)(?=["'`:.])/g)) {
        const code = match[1];
        if (!NOT_FAILURES.has(code) && !code.startsWith('BRELVO_') && !(code in table.codes)) missing.add(`${code} (${file})`);
      }
    }
    expect([...missing]).toEqual([]);
  });
});

// @vitest-environment happy-dom
import { describe, expect, test } from 'vitest';
import { editGroupOf } from './editHistory';

describe('edit group of an input', () => {
  test.each([
    ['<input type="number" aria-label="Độ cao">', 'value:Độ cao'],
    ['<label>Chiều rộng <input type="number"><button>+</button></label>', 'value:Chiều rộng'],
    ['<label>Độ dày <input type="text" role="spinbutton"></label>', 'value:Độ dày'],
    ['<label for="t">Tên</label><input id="t" type="text">', 'text:Tên'],
    ['<textarea name="ghiChu"></textarea>', 'text:ghiChu'],
    ['<input type="checkbox" aria-label="Bật">', ''],
    ['<select aria-label="Kiểu"></select>', ''],
  ])('%s -> %j', (html, group) => {
    document.body.innerHTML = html;
    const element = document.body.querySelector('input, textarea, select');
    expect(editGroupOf(element)).toBe(group);
  });
});

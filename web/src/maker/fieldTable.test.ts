// The maker field table against the rows the form is meant to show: every
// heading with its fields and modes, every choice field with its label,
// default and option labels, the number fields with their labels, ranges,
// steps, defaults, units and where they apply, and the one text field. The
// rows are written out here as data, so a label, step, mode list or
// condition edited in src/maker/maker_fields.json by mistake fails here.
import { describe, expect, it } from 'vitest';
import { fieldVisible, stripMarkup } from './makerLogic';
import { FIELD_BY_ID, FIELDS, MODES, SPEC, V, isField, type SpecField } from './makerTable';

const ALL = null;

// [heading, its modes (null: every mode), its fields in order]
const HEADINGS: [string, string | null, string[]][] = [
  ['Màu & chi tiết', ALL, ['k', 'res', 'smooth', 'minA', 'denoise', 'eps', 'tension']],
  ['Kích thước & dáng', ALL, ['thanTu', 'size', 'outline', 'cornerR', 'outlineRot', 'offset', 'weld', 'minFeature', 'fillHoles', 'topBevel', 'topBevelR', 'topBevelShape', 'bevelGop', 'bevelChu', 'topBevelSeg']],
  ['Chiều cao', ALL, ['layerH', 'layerStep', 'baseH', 'plateT', 'artMode', 'flatTop', 'artH', 'rimOn', 'rimH', 'splitObj', 'layerBand', 'bandCore', 'bandCap']],
  ['Vách đĩa', 'dia', ['diaVachDay', 'diaVachCao', 'diaBoDay', 'diaBoKieu', 'diaBoNgoai', 'diaBoNgoaiKieu', 'diaBoMieng', 'diaBoMiengKieu']],
  ['Lỗ móc khoá', 'keychain,charmclick', ['ringOn', 'ringOuterD', 'ringInnerD', 'ringTren', 'ringAngle', 'ringOverlap', 'ringH']],
  ['Ngàm Lego', 'lego', ['legoOn', 'legoPitch', 'legoHoleD', 'legoHoleH', 'legoThua', 'legoHoDu', 'legoWall', 'legoRong', 'legoOffX', 'legoOffY', 'legoXeOn', 'legoXeW', 'legoTaiOn', 'legoTaiW', 'legoTaiL', 'legoTaiCo', 'legoRanhOn', 'legoRanhR', 'legoRanhZ']],
  ['Charm dép', 'charm', ['charmGan', 'charmCoD', 'charmCoH', 'charmVanhD', 'charmVanhH', 'charmVat', 'charmChotD', 'charmChotH', 'charmClr', 'charmRap', 'charmOffX', 'charmOffY']],
  ['Ngàm charm clicker', 'charmclick', ['ccThan', 'ccLapRap', 'ccMieng', 'ccDay', 'ccSau', 'ccCao', 'ccHo', 'ccPhang', 'ccOffX']],
  ['Thân clicker', 'charmclick', ['ccKieuThan', 'ccChu', 'ccTheoChu', 'ccSoHoc', 'ccRong', 'ccCaoThan', 'ccBuoc', 'ccVach', 'ccGonBuoc', 'ccGonSau', 'ccBoMep', 'ccPhim', 'ccChuCo', 'ccHuongChu', 'ccChuCao']],
  ['Lỗ luồn dây đeo', 'strap', ['strapD', 'strapAngle', 'strapZ', 'strapOff', 'strapSlot', 'strapSlotDir', 'strapCham', 'strapSeg', 'rotObj']],
  ['Thân clicky', 'clicky', ['skirtH', 'wallT', 'rib']],
  ['Trụ cắm MX', 'clicky', ['crossL', 'crossW', 'clr', 'socketD', 'postH', 'postD1', 'postD2', 'collarH', 'stemH']],
  ['Khay lắp switch', 'clicky', ['linkBody', 'housing', 'autoSize', 'hKieu', 'plateHole', 'hSocketD', 'hMouth', 'hRecess', 'pinW', 'pinD', 'mxBody', 'mxDepth', 'mxClipOn', 'mxClipD', 'mxClipW', 'mxClipH', 'mxClipZ', 'mxPinW', 'mxPinD', 'mxPostD', 'mxCollarD', 'mxCollarH', 'mxPegD', 'mxPegX', 'mxLoSau', 'hFloor', 'hWall', 'hBossW', 'gap', 'rimOver', 'travel', 'hStopOn', 'hStopW', 'hRingOn', 'hRingH', 'hRingOuterD', 'hRingInnerD', 'hRingAngle', 'hRingOverlap', 'assemble']],
  ['Khối nhập thêm', 'keychain', ['impOn', 'impFile', 'impApply', 'impOp', 'impScale', 'impX', 'impY', 'impZ', 'impRX', 'impRY', 'impRZ', 'impVox', 'impApply2']],
];

// Fields of a heading without modes that apply to some modes only.
const OWN_MODES: Record<string, string> = {
  thanTu: 'strap',
  baseH: 'keychain,strap,lego,charm,dia,charmclick',
  plateT: 'clicky',
  rimOn: 'keychain,strap,charm,charmclick',
  rimH: 'keychain,strap,charm,charmclick',
};

// [field, label, default, options as [code, label]]
const CHOICES: [string, string, string, [string, string][]][] = [
  ['res', 'Độ phân giải xử lý', '520', [['360', '360 px — nhanh'], ['520', '520 px — cân bằng'], ['720', '720 px — nét'], ['960', '960 px — rất nét'], ['1280', '1280 px — tối đa (chậm)']]],
  ['thanTu', 'Thân dây đeo dựng từ', 'anh', [['anh', 'Ảnh nguồn'], ['chu', 'Nét chữ — đế ôm chữ, chữ nổi']]],
  ['outline', 'Kiểu đế', 'silhouette', [['silhouette', 'Theo viền ảnh (silhouette)'], ['round', 'Chữ nhật bo góc (khung ảnh)'], ['circle', 'Hình tròn'], ['square', 'Hình vuông'], ['tamgiac', 'Tam giác bo góc'], ['ngugiac', 'Ngũ giác bo góc'], ['lucgiac', 'Lục giác bo góc']]],
  ['topBevelShape', 'Kiểu bo', 'tron', [['tron', 'Bo tròn láng mịn — ¼ đường tròn'], ['vat', 'Vát chéo 45°'], ['bac', 'Bo bậc — khớp lớp in']]],
  ['layerH', 'Chiều cao lớp in', '0.20', [['0.08', '0.08 mm — siêu mịn'], ['0.10', '0.10 mm'], ['0.12', '0.12 mm — mịn'], ['0.16', '0.16 mm'], ['0.20', '0.20 mm — thường dùng'], ['0.24', '0.24 mm'], ['0.28', '0.28 mm — nhanh'], ['0.30', '0.30 mm']]],
  ['artMode', 'Kiểu hoạ tiết', 'noi', [['noi', 'Nổi — hoạ tiết nhô lên'], ['chim', 'Chìm — hoạ tiết khoét xuống'], ['phang', 'Phẳng 1 mặt — nhiều màu, cùng một mặt phẳng'], ['phang2', 'Phẳng 2 mặt — hoạ tiết cả trên lẫn dưới (3 lớp)'], ['xuyen', 'Xuyên suốt — màu chạy từ lớp đáy lên mặt trên']]],
  ['diaBoKieu', 'Kiểu bo đáy ↔ vách', 'tron', [['tron', 'Bo tròn — ¼ đường tròn'], ['vat', 'Vát chéo 45°']]],
  ['diaBoNgoaiKieu', 'Kiểu bo góc ngoài đáy', 'tron', [['tron', 'Bo tròn — ¼ đường tròn'], ['vat', 'Vát chéo 45°']]],
  ['diaBoMiengKieu', 'Kiểu bo cạnh trên', 'tron', [['tron', 'Bo tròn — ¼ đường tròn'], ['vat', 'Vát chéo 45°']]],
  ['ringTren', 'Gắn lỗ móc vào', 'hinh', [['hinh', 'Phần hình (đế ảnh)'], ['chu', 'Phần chữ (đế chữ)']]],
  ['legoThua', 'Giản lược lỗ', 'du', [['du', 'Đủ — khoét mọi ô lưới'], ['nua', 'Một nửa — xen kẽ như bàn cờ'], ['tu', 'Một phần tư — cách một ô theo cả hai chiều']]],
  ['charmGan', 'Kiểu gắn', 'roi', [['roi', 'Nút bấm in rời — không cần support'], ['lien', 'Liền khối — in úp mặt']]],
  ['ccKieuThan', 'Kiểu thân', 'so', [['so', 'Dựng theo thông số'], ['mau', 'Thân mẫu (STEP, 3 hốc)']]],
  ['ccVach', 'Vách thân', 'doc', [['tron', 'Trơn'], ['doc', 'Rãnh dọc'], ['ngang', 'Rãnh ngang'], ['song', 'Gợn sóng'], ['cheo', 'Rãnh chéo'], ['kimcuong', 'Kim cương']]],
  ['ccHuongChu', 'Hướng chữ', 'dung', [['dung', 'Đứng theo charm'], ['doc', 'Dọc theo thân']]],
  ['strapSlotDir', 'Hướng kéo dài', 'ngang', [['ngang', 'Ngang — hai sợi nằm cạnh nhau'], ['doc', 'Dọc — hai sợi chồng lên nhau']]],
  ['hKieu', 'Kiểu hốc switch', 'bac', [['bac', 'Bậc thang — thả vào, lấy ra dễ'], ['mx', 'MX khớp clip — bấm vào là giữ']]],
  ['impOp', 'Cách ghép', 'them', [['them', 'Thêm khối rời (giữ nguyên biên dạng, đổi màu được)'], ['han', 'Hàn liền vào khối chạm nhiều nhất'], ['tru', 'Trừ khối — khoét khỏi mọi phần nó chạm']]],
];

// [field, label, min, max, step, default, unit ('' for none), modes (null: every mode), condition (null: none)]
type NumberRow = [string, string, number, number, number, number, string, string | null, string | null];
const NUMBERS: NumberRow[] = [
  ['k', 'Số màu của mẫu', 2, 16, 1, 4, '', ALL, null],
  ['smooth', 'Làm phẳng mảng màu', 0, 6, 1, 3, '', ALL, null],
  ['minA', 'Gộp mảng vụn', 0, 100, 1, 5, '', ALL, null],
  ['denoise', 'Khử nhiễu ảnh', 0, 3, 1, 1, '', ALL, null],
  ['eps', 'Độ mượt đường viền', 0, 100, 1, 35, '', ALL, null],
  ['tension', 'Bo cong', 0, 100, 1, 65, '', ALL, null],
  ['size', 'Kích thước cạnh dài', 12, 250, 1, 45, 'mm', ALL, 'thanTu!=chu'],
  ['cornerR', 'Bo góc khung', 0, 14, 0.5, 3, 'mm', ALL, 'thanTu!=chu&outline~round,tamgiac,ngugiac,lucgiac'],
  ['outlineRot', 'Xoay khung đa giác', 0, 359, 1, 0, '°', ALL, 'thanTu!=chu&outline~tamgiac,ngugiac,lucgiac'],
  ['offset', 'Giãn viền quanh hình', 0, 8, 0.1, 1.5, 'mm', ALL, 'thanTu!=chu&outline=silhouette'],
  ['weld', 'Hàn chi tiết rời', 0, 5, 0.1, 0.8, 'mm', ALL, 'thanTu!=chu&outline=silhouette'],
  ['minFeature', 'Chi tiết nhỏ nhất giữ lại', 0.2, 4, 0.1, 0.6, 'mm', ALL, null],
  ['topBevelR', 'Bán kính bo', 0.2, 3, 0.1, 0.6, 'mm', ALL, 'topBevel=1'],
  ['topBevelSeg', 'Số bậc bo', 1, 12, 1, 3, 'bậc', ALL, 'topBevel=1&topBevelShape=bac'],
  ['baseH', 'Dày đế / thân', 0.6, 24, 0.2, 2.4, 'mm', 'keychain,strap,lego,charm,dia,charmclick', null],
  ['plateT', 'Dày mặt cap', 0.8, 5, 0.2, 1.6, 'mm', 'clicky', null],
  ['flatTop', 'Dày lớp màu ở mặt trên', 0.2, 6, 0.1, 1, 'mm', ALL, 'artMode~phang,phang2'],
  ['artH', 'Cao hoạ tiết', 0.2, 6, 0.1, 0.8, 'mm', ALL, 'artMode!=phang&artMode!=phang2&artMode!=xuyen'],
  ['rimH', 'Dày lớp nền viền', 0.2, 6, 0.1, 0.6, 'mm', 'keychain,strap,charm,charmclick', 'rimOn=1&artMode!=phang&artMode!=phang2&artMode!=xuyen'],
  ['bandCap', 'Dày lớp màu trên cùng khi đổ lõi', 0.2, 3, 0.1, 0.6, 'mm', ALL, 'artMode=noi&layerBand=1&bandCore=1'],
  ['diaVachDay', 'Dày vách', 0.8, 10, 0.1, 2.4, 'mm', 'dia', null],
  ['diaVachCao', 'Cao vách (tính từ mặt đáy)', 1, 60, 0.2, 12, 'mm', 'dia', null],
  ['ringOuterD', 'Ø gờ ngoài', 4, 18, 0.5, 8, 'mm', 'keychain,charmclick', 'ringOn=1'],
  ['ringInnerD', 'Ø lỗ', 1.5, 10, 0.1, 4, 'mm', 'keychain,charmclick', 'ringOn=1'],
  ['ringH', 'Cao gờ móc', 0, 24, 0.2, 0, 'mm', 'keychain,charmclick', 'ringOn=1'],
  ['legoPitch', 'Khoảng cách tâm lỗ', 4, 32, 0.1, 8, 'mm', 'lego', 'legoOn=1'],
  ['charmCoD', 'Ø cổ (đi qua lỗ dép)', 4, 24, 0.1, 12.5, 'mm', 'charm', null],
  ['strapD', 'Ø lỗ luồn dây', 2, 12, 0.1, 4, 'mm', 'strap', null],
  ['impScale', 'Tỉ lệ', 1, 400, 0.5, 100, '%', 'keychain', 'impOn=1'],
];

// A mode list naming all seven modes says no more than none.
function modesOf(field: SpecField): string | null {
  if (!field.mode) return ALL;
  const listed = field.mode.split(',');
  return MODES.every((mode) => listed.includes(mode)) ? ALL : field.mode;
}

const field = (id: string) => {
  const found = FIELD_BY_ID.get(id);
  if (!found) throw new Error(`no field ${id}`);
  return found;
};

describe('maker field table', () => {
  it('has its headings and fields in order, each field with its heading’s modes', () => {
    const walked: [string, string[]][] = [];
    for (const entry of SPEC) {
      if (isField(entry)) walked[walked.length - 1][1].push(entry.id);
      else walked.push([entry.g, []]);
    }
    expect(walked).toEqual(HEADINGS.map(([name, , ids]) => [name, ids]));
    const modes = HEADINGS.flatMap(([, , ids]) => ids.map((id) => [id, modesOf(field(id))]));
    expect(modes).toEqual(HEADINGS.flatMap(([, mode, ids]) => ids.map((id) => [id, OWN_MODES[id] ?? mode])));
  });

  it('has the kinds and defaults of its fields', () => {
    const kinds = FIELDS.reduce<Record<string, number>>((counts, f) => ({ ...counts, [f.t]: (counts[f.t] ?? 0) + 1 }), {});
    expect(kinds).toEqual({ r: 130, c: 27, s: 18, x: 1, f: 1, a: 2 });
    expect(Object.keys(V)).toEqual(FIELDS.filter((f) => !['f', 'a'].includes(f.t)).map((f) => f.id));
  });

  it.each(CHOICES)('%s: “%s”, default %s, with its option labels', (id, label, byDefault, options) => {
    expect([field(id).l, V[id], field(id).opts]).toEqual([label, byDefault, options]);
  });

  it.each(NUMBERS)('%s: “%s” %d..%d step %d, default %d %s', (id, label, min, max, step, byDefault, unit, modes, dep) => {
    const f = field(id);
    expect([f.l, f.min, f.max, f.step, V[id], f.u ?? '', modesOf(f), f.dep ?? null]).toEqual([label, min, max, step, byDefault, unit, modes, dep]);
  });

  it('has one text field, the keycap letters, up to 8 characters', () => {
    expect(FIELDS.filter((f) => f.t === 'x').map((f) => [f.id, f.l, f.mode, f.dep, f.max, V[f.id]])).toEqual([['ccChu', 'Chữ trên keycap', 'charmclick', 'ccThan=1', 8, '']]);
  });

  it('never shows the quick layer step', () => {
    for (const mode of MODES) expect(fieldVisible(field('layerStep'), mode, { ...V, layerBand: true })).toBe(false);
  });

  // Help is shown with its markup taken out; the size's names the disc in bold.
  it('keeps its help to plain text but for simple tags', () => {
    expect(field('size').h).toContain('<b>Đĩa</b>');
    const leftover = FIELDS.filter((f) => f.h && /[<>]/.test(stripMarkup(f.h))).map((f) => f.id);
    expect(leftover).toEqual([]);
  });
});

// The quote tool: the older formula with its stock list, workshop details,
// history and printable sheet, and the custom price rule with its own
// sheet. Both draw a bank-transfer QR locally and save their files through
// the bridge; nothing else leaves the page.
import { useEffect, useMemo, useRef, useState } from 'react';
import { TemplateGalleryButton } from '../gallery/TemplateGallery';
import { errorText, saveJsonFile } from '../native/bridge';
import { ColourSelect, FileButton, NumberBox } from '../studio/inputs';
import { useEditHistory } from '../template/editHistory';
import { HistoryButtons } from '../template/TemplateFields';
import {
  computeCustomQuote,
  computeLegacyQuote,
  CUSTOM_FIELDS,
  DEFAULT_CUSTOM_INPUT,
  DEFAULT_LEGACY_INPUT,
  DEFAULT_NOTE,
  DEFAULT_PRODUCT,
  DEFAULT_SHOP,
  formatMoney,
  LEGACY_FIELDS,
  MAX_AMOUNT,
  MAX_HISTORY,
  newMaterial,
  normaliseMaterials,
  readQuoteFile,
  type CustomQuoteInput,
  type CustomQuoteResult,
  type LegacyQuoteInput,
  type LegacyQuoteResult,
  type QuoteHistoryEntry,
  type QuoteMaterial,
  type QuoteShop,
} from './quoteLogic';
import { buildTransferQrPayload, transferQrPicture } from './transferQr';

export const STORAGE_KEYS = {
  legacy: 'kvt-legacy-quote',
  materials: 'kvt-materials',
  shop: 'kvt-shop',
  history: 'kvt-quotes',
  custom: 'kvt-quote-settings',
} as const;

const STORAGE_FAILED_TEXT = 'Chưa lưu được dữ liệu trên máy. Hãy xuất file sao lưu.';

function readStored(key: string): unknown {
  try {
    const text = localStorage.getItem(key);
    return text === null ? undefined : JSON.parse(text);
  } catch {
    return undefined;
  }
}

function writeStored(key: string, value: unknown): boolean {
  try {
    localStorage.setItem(key, JSON.stringify(value));
    return true;
  } catch {
    return false;
  }
}

function tryCompute<T, R>(compute: (input: T) => R, input: T): R | null {
  try {
    return compute(input);
  } catch {
    return null;
  }
}

function storedLegacyInput(): LegacyQuoteInput {
  const stored = readStored(STORAGE_KEYS.legacy);
  return tryCompute(computeLegacyQuote, stored) ? (stored as LegacyQuoteInput) : DEFAULT_LEGACY_INPUT;
}

function storedCustomInput(): CustomQuoteInput {
  const stored = readStored(STORAGE_KEYS.custom);
  return tryCompute(computeCustomQuote, stored) ? (stored as CustomQuoteInput) : DEFAULT_CUSTOM_INPUT;
}

function storedMaterials(): QuoteMaterial[] {
  return tryCompute(normaliseMaterials, readStored(STORAGE_KEYS.materials)) ?? [];
}

function storedShop(): QuoteShop {
  const stored = readStored(STORAGE_KEYS.shop);
  if (typeof stored !== 'object' || stored === null) return DEFAULT_SHOP;
  const record = stored as Record<string, unknown>;
  const text = (key: keyof QuoteShop) => (typeof record[key] === 'string' ? (record[key] as string) : DEFAULT_SHOP[key]);
  return { name: text('name'), phone: text('phone'), notes: text('notes'), bin: text('bin'), account: text('account') };
}

function storedHistory(): QuoteHistoryEntry[] {
  const stored = readStored(STORAGE_KEYS.history);
  if (!Array.isArray(stored)) return [];
  return stored
    .filter((entry) => entry && typeof entry.id === 'string' && tryCompute(computeLegacyQuote, entry.input))
    .slice(0, MAX_HISTORY);
}

// A quote template: the price input checked by its rule, the texts as texts.
const TEMPLATE_PRODUCT = 'Sản phẩm in 3D';

function templateText(value: unknown, fallback: string): string {
  return typeof value === 'string' ? value : fallback;
}

function templateInput<T>(value: unknown, compute: (input: T) => unknown, current: T): T {
  if (value === undefined) return current;
  compute(value as T);
  return structuredClone(value) as T;
}

function templateShop(value: unknown, current: QuoteShop): QuoteShop {
  if (typeof value !== 'object' || value === null) return current;
  const record = value as Record<string, unknown>;
  const text = (key: keyof QuoteShop) => templateText(record[key], DEFAULT_SHOP[key]);
  return { name: text('name'), phone: text('phone'), notes: text('notes'), bin: text('bin'), account: text('account') };
}

// A number box from 0. Where `emptiable`, an emptied box holds no number
// (NaN), so the sheet can say that the figures are missing instead of
// guessing them; elsewhere it goes back to its value when left.
function QuoteNumber({
  label,
  value,
  max,
  step = 1,
  emptiable = false,
  onChange,
}: {
  label: string;
  value: number;
  max?: number;
  step?: number;
  emptiable?: boolean;
  onChange: (value: number) => void;
}) {
  return (
    <label className="quote-field">
      <span>{label}</span>
      <NumberBox
        min={0}
        max={max}
        step={step}
        value={Number.isFinite(value) ? value : null}
        onChange={onChange}
        onEmpty={emptiable ? () => onChange(Number.NaN) : undefined}
      />
    </label>
  );
}

function TextField({ label, value, onChange, ...rest }: { label: string; value: string; onChange: (v: string) => void; maxLength?: number; inputMode?: 'numeric' }) {
  return (
    <label className="quote-field">
      <span>{label}</span>
      <input type="text" value={value} onChange={(event) => onChange(event.target.value)} {...rest} />
    </label>
  );
}

function SheetRow({ label, value, strong }: { label: string; value: string; strong?: boolean }) {
  return (
    <tr className={strong ? 'quote-total' : undefined}>
      <th scope="row">{label}</th>
      <td>{value}</td>
    </tr>
  );
}

// ---- Older formula ----------------------------------------------------------

interface LegacyState {
  input: LegacyQuoteInput;
  materials: QuoteMaterial[];
  materialId: string;
  customer: string;
  note: string;
  shop: QuoteShop;
}

function materialLabel(material: QuoteMaterial): string {
  return [material.name, material.brand, material.category, material.color].filter((part) => part !== '').join(' · ');
}

function LegacyQuotePage() {
  const [state, setState] = useState<LegacyState>(() => ({
    input: storedLegacyInput(),
    materials: storedMaterials(),
    materialId: '',
    customer: '',
    note: DEFAULT_NOTE,
    shop: storedShop(),
  }));
  const [revision, setRevision] = useState(0);
  const [history, setHistory] = useState<QuoteHistoryEntry[]>(storedHistory);
  const [qr, setQr] = useState('');
  const [message, setMessage] = useState('');
  const [storageFailed, setStorageFailed] = useState(false);
  const [search, setSearch] = useState('');
  const [category, setCategory] = useState('');

  const change = (update: (s: LegacyState) => LegacyState) => {
    setState(update);
    setRevision((r) => r + 1);
  };
  const result = useMemo(() => tryCompute(computeLegacyQuote, state.input), [state.input]);

  useEffect(() => {
    setQr('');
  }, [state.input, state.shop.bin, state.shop.account, state.note]);

  useEffect(() => {
    let ok = true;
    if (result) ok = writeStored(STORAGE_KEYS.legacy, state.input) && ok;
    ok = writeStored(STORAGE_KEYS.materials, state.materials) && ok;
    ok = writeStored(STORAGE_KEYS.shop, state.shop) && ok;
    ok = writeStored(STORAGE_KEYS.history, history) && ok;
    setStorageFailed(!ok);
  }, [state.input, state.materials, state.shop, history, result]);

  const undo = useEditHistory<LegacyState>('quote-legacy', revision, state, (value) => {
    setState(value);
    setQr('');
    setMessage('');
  });

  const captureTemplate = () => ({ p: state.input, customer: state.customer, note: state.note, shop: state.shop });
  const applyTemplate = (t: Record<string, unknown>) => {
    const input = templateInput(t.p, computeLegacyQuote, state.input);
    change((s) => ({ ...s, input, customer: templateText(t.customer, ''), note: templateText(t.note, DEFAULT_NOTE), shop: templateShop(t.shop, s.shop) }));
    setQr('');
    setMessage('');
  };

  const setInput = (key: keyof LegacyQuoteInput, value: number) =>
    change((s) => ({ ...s, input: { ...s.input, [key]: value } }));
  const setShop = (key: keyof QuoteShop, value: string) => change((s) => ({ ...s, shop: { ...s.shop, [key]: value } }));
  const updateMaterial = (id: string, patch: Partial<QuoteMaterial>) =>
    change((s) => {
      const materials = s.materials.map((m) => (m.id === id ? { ...m, ...patch } : m));
      const input =
        s.materialId === id && patch.pricePerKg !== undefined ? { ...s.input, pricePerKg: patch.pricePerKg } : s.input;
      return { ...s, materials, input };
    });
  const chooseMaterial = (id: string) =>
    change((s) => {
      const material = s.materials.find((m) => m.id === id);
      return { ...s, materialId: id, input: material ? { ...s.input, pricePerKg: material.pricePerKg } : s.input };
    });
  const removeMaterial = (id: string) => {
    if (!window.confirm('Xóa vật liệu này khỏi kho?')) return;
    change((s) => ({ ...s, materials: s.materials.filter((m) => m.id !== id), materialId: s.materialId === id ? '' : s.materialId }));
  };

  const drawQr = () => {
    if (!result) return;
    try {
      setQr(transferQrPicture(buildTransferQrPayload(state.shop.bin, state.shop.account, result.customerTotal, state.note), 4));
      setMessage('');
    } catch (failure) {
      setQr('');
      setMessage(errorText(failure, 'QR không hợp lệ'));
    }
  };

  const saveToHistory = async () => {
    if (!result) return;
    const entry: QuoteHistoryEntry = {
      id: crypto.randomUUID(),
      date: new Date().toISOString(),
      customer: state.customer,
      note: state.note,
      input: { ...state.input },
    };
    setHistory((h) => [entry, ...h].slice(0, MAX_HISTORY));
    try {
      await saveJsonFile(
        { schemaVersion: 1, customer: state.customer, note: state.note, input: state.input, result },
        'bao-gia-cu.kvtquote',
      );
    } catch (failure) {
      setMessage(errorText(failure));
    }
  };

  const exportAll = async () => {
    const { machinePowerW, electricityPriceKwh, depreciationPerHour } = state.input;
    try {
      await saveJsonFile(
        {
          schemaVersion: 1,
          materials: state.materials,
          settings: { machinePowerW, electricityPriceKwh, depreciationPerHour },
          shop: state.shop,
          history,
        },
        'kho-nhua-bao-gia.json',
      );
    } catch (failure) {
      setMessage(errorText(failure));
    }
  };

  const importFile = async (file: File) => {
    try {
      const found = await readQuoteFile(file, state.input);
      change((s) => ({
        ...s,
        materials: found.materials ?? s.materials,
        materialId: found.materials ? '' : s.materialId,
        input: found.input ?? s.input,
        shop: found.shop ?? s.shop,
        customer: found.customer ?? s.customer,
        note: found.note ?? s.note,
      }));
      if (found.history) setHistory(found.history);
      setMessage('');
    } catch (failure) {
      setMessage(errorText(failure, 'Không nhập được dữ liệu'));
    }
  };

  const categories = [...new Set(state.materials.map((m) => m.category))];
  const needle = search.trim().toLowerCase();
  const shownMaterials = state.materials.filter(
    (m) =>
      (category === '' || m.category === category) &&
      [m.name, m.brand, m.color].join(' ').toLowerCase().includes(needle),
  );
  const chosen = state.materials.find((m) => m.id === state.materialId);

  return (
    <div className="quote-page">
      {/* Outside the form: the gallery holds a form of its own. */}
      <div className="quote-templates">
        <TemplateGalleryButton app="quote-legacy" capture={captureTemplate} apply={applyTemplate} />
      </div>
      <form className="quote-form" onSubmit={(event) => event.preventDefault()}>
        <h3>Báo giá theo hệ thống cũ</h3>
        <div className="quote-undo">
          <HistoryButtons history={undo} />
        </div>
        <label className="quote-field">
          <span>Vật liệu trong kho</span>
          <ColourSelect color={chosen?.colorHex} value={state.materialId} onChange={(event) => chooseMaterial(event.target.value)}>
            <option value="">Nhập đơn giá trực tiếp</option>
            {state.materials
              .filter((m) => m.inStock)
              .map((m) => (
                <option key={m.id} value={m.id} style={{ color: m.colorHex }}>
                  {materialLabel(m)}
                </option>
              ))}
          </ColourSelect>
        </label>
        {LEGACY_FIELDS.map(({ key, label }) => (
          <QuoteNumber
            key={key}
            label={label}
            value={state.input[key]}
            max={key === 'minutes' ? 59 : undefined}
            emptiable
            onChange={(v) => setInput(key, v)}
          />
        ))}
        <TextField label="Khách nhận báo giá" value={state.customer} onChange={(v) => change((s) => ({ ...s, customer: v }))} />
        <TextField label="Nội dung báo giá" value={state.note} onChange={(v) => change((s) => ({ ...s, note: v }))} />
        <fieldset>
          <legend>Thông tin xưởng và thanh toán</legend>
          <TextField label="Tên xưởng" value={state.shop.name} onChange={(v) => setShop('name', v)} />
          <TextField label="Điện thoại xưởng" value={state.shop.phone} onChange={(v) => setShop('phone', v)} />
          <TextField label="Ghi chú dịch vụ" value={state.shop.notes} onChange={(v) => setShop('notes', v)} />
          <TextField label="BIN ngân hàng báo giá" value={state.shop.bin} inputMode="numeric" onChange={(v) => setShop('bin', v)} />
          <TextField label="Tài khoản nhận tiền" value={state.shop.account} inputMode="numeric" onChange={(v) => setShop('account', v)} />
        </fieldset>
        <div className="quote-actions">
          <FileButton label="Nhập kho nhựa / dữ liệu cũ" accept=".json,.kvtquote" onFile={importFile} />
          <button type="button" onClick={exportAll}>
            Xuất kho và cài đặt
          </button>
        </div>
        {storageFailed ? <p role="alert">{STORAGE_FAILED_TEXT}</p> : null}
      </form>

      <LegacySheet shop={state.shop} extraFee={state.input.extraFee} customer={state.customer} note={state.note} result={result} qr={qr} message={message}>
        <button type="button" onClick={drawQr} disabled={!result}>
          QR thanh toán báo giá
        </button>
        <button type="button" onClick={() => window.print()}>
          In báo giá / PDF
        </button>
        <button type="button" onClick={saveToHistory} disabled={!result}>
          Lưu vào lịch sử và xuất file
        </button>
      </LegacySheet>

      <section className="quote-stock" aria-labelledby="quote-stock-title">
        <h3 id="quote-stock-title">{`Kho nhựa (${state.materials.length})`}</h3>
        <div className="quote-actions">
          <label className="quote-field">
            <span>Tìm vật liệu</span>
            <input type="search" value={search} onChange={(event) => setSearch(event.target.value)} />
          </label>
          <label className="quote-field">
            <span>Loại nhựa</span>
            <select value={category} onChange={(event) => setCategory(event.target.value)}>
              <option value="">Tất cả</option>
              {categories.map((c) => (
                <option key={c} value={c}>
                  {c}
                </option>
              ))}
            </select>
          </label>
          <button type="button" onClick={() => change((s) => ({ ...s, materials: [...s.materials, newMaterial()] }))}>
            Thêm vật liệu
          </button>
        </div>
        {shownMaterials.map((m) => (
          <fieldset key={m.id} className="quote-material">
            <legend>{materialLabel(m)}</legend>
            <TextField label="Tên vật liệu" value={m.name} maxLength={180} onChange={(v) => updateMaterial(m.id, { name: v })} />
            <TextField label="Hãng" value={m.brand} maxLength={100} onChange={(v) => updateMaterial(m.id, { brand: v })} />
            <TextField label="Loại" value={m.category} maxLength={50} onChange={(v) => updateMaterial(m.id, { category: v })} />
            <TextField label="Tên màu" value={m.color} maxLength={100} onChange={(v) => updateMaterial(m.id, { color: v })} />
            <QuoteNumber label="Giá / kg" value={m.pricePerKg} max={MAX_AMOUNT} onChange={(v) => updateMaterial(m.id, { pricePerKg: v })} />
            <label className="quote-check">
              <input type="checkbox" checked={m.inStock} onChange={(event) => updateMaterial(m.id, { inStock: event.target.checked })} />
              Còn hàng
            </label>
            <button type="button" onClick={() => removeMaterial(m.id)}>
              Xóa vật liệu
            </button>
          </fieldset>
        ))}
      </section>

      <section className="quote-history" aria-labelledby="quote-history-title">
        <h3 id="quote-history-title">{`Lịch sử báo giá (${history.length})`}</h3>
        {history.map((entry) => (
          <button
            key={entry.id}
            type="button"
            onClick={() => change((s) => ({ ...s, input: { ...entry.input }, customer: entry.customer, note: entry.note }))}
          >
            {[entry.note, entry.customer, new Date(entry.date).toLocaleString('vi-VN')].join(' · ')}
          </button>
        ))}
      </section>
    </div>
  );
}

function LegacySheet({
  shop,
  customer,
  note,
  result,
  extraFee,
  qr,
  message,
  children,
}: {
  shop: QuoteShop;
  extraFee: number;
  customer: string;
  note: string;
  result: LegacyQuoteResult | null;
  qr: string;
  message: string;
  children: React.ReactNode;
}) {
  return (
    <section className="quote-sheet" aria-label="BÁO GIÁ IN 3D">
      <p className="quote-shop">{shop.name}</p>
      <h3>BÁO GIÁ IN 3D</h3>
      <p>{customer || 'Khách hàng'}</p>
      <p>{note}</p>
      {result ? (
        <table>
          <tbody>
            <SheetRow label="Nhựa" value={formatMoney(result.materialCost)} />
            <SheetRow label="Điện" value={formatMoney(result.electricityCost)} />
            <SheetRow label="Khấu hao" value={formatMoney(result.depreciationCost)} />
            <SheetRow label="Chi phí nội bộ" value={formatMoney(result.internalTotal)} />
            <SheetRow label="Phụ phí" value={formatMoney(extraFee)} />
            <SheetRow label="Giá khách hàng" value={formatMoney(result.customerTotal)} strong />
          </tbody>
        </table>
      ) : (
        <p role="alert">Kiểm tra thông số; số phút từ 0 đến 59.</p>
      )}
      <p className="quote-footnote">Chi phí làm tròn 1.000đ × 2,25 + phụ phí; giá cuối làm tròn lên 1.000đ.</p>
      {shop.notes ? <p>{shop.notes}</p> : null}
      {shop.phone ? <p>{shop.phone}</p> : null}
      {qr ? <img src={qr} alt="QR báo giá theo công thức cũ" width={200} height={200} /> : null}
      {message ? <p role="alert">{message}</p> : null}
      <div className="quote-actions quote-no-print">{children}</div>
    </section>
  );
}

// ---- Custom rule ------------------------------------------------------------

interface CustomState {
  input: CustomQuoteInput;
  customer: string;
  product: string;
  bin: string;
  account: string;
}

function CustomQuotePage() {
  const [state, setState] = useState<CustomState>(() => ({
    input: storedCustomInput(),
    customer: '',
    product: DEFAULT_PRODUCT,
    bin: '',
    account: '',
  }));
  const [revision, setRevision] = useState(0);
  const [qr, setQr] = useState('');
  const [message, setMessage] = useState('');
  const change = (update: (s: CustomState) => CustomState) => {
    setState(update);
    setRevision((r) => r + 1);
  };
  const result = useMemo(() => tryCompute(computeCustomQuote, state.input), [state.input]);

  useEffect(() => {
    if (result) writeStored(STORAGE_KEYS.custom, state.input);
  }, [state.input, result]);

  const undo = useEditHistory<CustomState>('quote-custom', revision, state, (value) => {
    setState(value);
    setQr('');
    setMessage('');
  });

  const captureTemplate = () => ({ p: state.input, customer: state.customer, product: state.product, bin: state.bin, account: state.account });
  const applyTemplate = (t: Record<string, unknown>) => {
    const input = templateInput(t.p, computeCustomQuote, state.input);
    // A template without bank details (a price preset) keeps the shop's
    // own account instead of emptying it.
    change((s) => ({
      input,
      customer: templateText(t.customer, ''),
      product: templateText(t.product, TEMPLATE_PRODUCT),
      bin: templateText(t.bin, s.bin),
      account: templateText(t.account, s.account),
    }));
    setQr('');
    setMessage('');
  };

  const drawQr = () => {
    if (!result) return;
    try {
      setQr(transferQrPicture(buildTransferQrPayload(state.bin, state.account, result.total, state.product), 2));
      setMessage('');
    } catch (failure) {
      setQr('');
      setMessage(errorText(failure, 'Không xử lý được tệp'));
    }
  };

  const save = async () => {
    if (!result) return;
    try {
      await saveJsonFile(
        { schemaVersion: 1, customer: state.customer, product: state.product, input: state.input, result },
        'bao-gia.kvtquote',
      );
    } catch (failure) {
      setMessage(errorText(failure));
    }
  };

  return (
    <div className="quote-page">
      {/* Outside the form: the gallery holds a form of its own. */}
      <div className="quote-templates">
        <TemplateGalleryButton app="quote-custom" capture={captureTemplate} apply={applyTemplate} />
      </div>
      <form className="quote-form" onSubmit={(event) => event.preventDefault()}>
        <h3>Thông số mẻ in</h3>
        <div className="quote-undo">
          <HistoryButtons history={undo} />
        </div>
        {CUSTOM_FIELDS.map(({ key, label }) => (
          <QuoteNumber
            key={key}
            label={label}
            value={state.input[key]}
            step={key === 'hours' ? 0.1 : 1}
            emptiable
            onChange={(v) => change((s) => ({ ...s, input: { ...s.input, [key]: v } }))}
          />
        ))}
        <fieldset>
          <legend>Thông tin báo giá</legend>
          <TextField label="Khách hàng" value={state.customer} onChange={(v) => change((s) => ({ ...s, customer: v }))} />
          <TextField label="Sản phẩm" value={state.product} onChange={(v) => change((s) => ({ ...s, product: v }))} />
          <TextField label="Mã BIN ngân hàng" value={state.bin} maxLength={6} inputMode="numeric" onChange={(v) => change((s) => ({ ...s, bin: v }))} />
          <TextField label="Số tài khoản" value={state.account} maxLength={19} inputMode="numeric" onChange={(v) => change((s) => ({ ...s, account: v }))} />
        </fieldset>
        <button type="button" onClick={drawQr} disabled={!result}>
          Tạo QR chuyển khoản
        </button>
        <p className="quote-hint">QR tạo cục bộ. Kiểm tra tên người nhận và số tiền khi quét.</p>
      </form>
      <CustomSheet state={state} result={result} qr={qr} message={message}>
        <button type="button" onClick={() => window.print()}>
          In / lưu PDF
        </button>
        <button type="button" onClick={save} disabled={!result}>
          Lưu báo giá
        </button>
      </CustomSheet>
    </div>
  );
}

function CustomSheet({
  state,
  result,
  qr,
  message,
  children,
}: {
  state: CustomState;
  result: CustomQuoteResult | null;
  qr: string;
  message: string;
  children: React.ReactNode;
}) {
  return (
    <section className="quote-sheet" aria-label="BÁO GIÁ IN 3D">
      <p className="quote-shop">KESTRUM</p>
      <h3>BÁO GIÁ IN 3D</h3>
      <p>{`Khách hàng: ${state.customer || '—'}`}</p>
      <p>{state.product}</p>
      {result ? (
        <table>
          <tbody>
            <SheetRow label="Số lượng" value={String(state.input.quantity)} />
            <SheetRow label="Chi phí nhựa" value={formatMoney(result.material)} />
            <SheetRow label="Điện năng" value={formatMoney(result.energy)} />
            <SheetRow label="Khấu hao máy" value={formatMoney(result.machine)} />
            <SheetRow label="Tổng chi phí" value={formatMoney(result.cost)} />
            <SheetRow label="Đơn giá" value={formatMoney(result.unitPrice)} />
            <SheetRow label="Tổng thanh toán" value={formatMoney(result.total)} strong />
          </tbody>
        </table>
      ) : (
        <p role="alert">Hãy nhập số hợp lệ, số lượng tối thiểu 1.</p>
      )}
      {qr ? <img src={qr} alt="QR chuyển khoản báo giá" width={200} height={200} /> : null}
      {message ? <p role="alert">{message}</p> : null}
      <div className="quote-actions quote-no-print">{children}</div>
      <p className="quote-footnote">Khối lượng và thời gian là tổng của cả mẻ; đơn giá = tổng thanh toán / số lượng.</p>
    </section>
  );
}

// ---- The page ---------------------------------------------------------------

const TABS = ['Công thức bản cũ', 'Tính giá tùy chỉnh'] as const;

export function QuoteTool({ active }: { active: boolean }) {
  const [tab, setTab] = useState(0);
  const tabRefs = useRef<(HTMLButtonElement | null)[]>([]);
  return (
    <section className="tools-page quote-tool" data-active={active} data-tool="quote">
      <p className="eyebrow">CÔNG CỤ SẢN XUẤT</p>
      <h2>Báo giá in 3D</h2>
      <div role="tablist" aria-label="Cách tính giá" className="quote-tabs">
        {TABS.map((title, index) => (
          <button
            key={title}
            ref={(node) => {
              tabRefs.current[index] = node;
            }}
            type="button"
            role="tab"
            id={`quote-tab-${index}`}
            aria-controls={`quote-panel-${index}`}
            aria-selected={tab === index}
            tabIndex={tab === index ? 0 : -1}
            onClick={() => setTab(index)}
            onKeyDown={(event) => {
              if (event.key !== 'ArrowRight' && event.key !== 'ArrowLeft') return;
              const next = (index + 1) % TABS.length;
              setTab(next);
              tabRefs.current[next]?.focus();
            }}
          >
            {title}
          </button>
        ))}
      </div>
      {TABS.map((title, index) => (
        <div key={title} role="tabpanel" id={`quote-panel-${index}`} aria-labelledby={`quote-tab-${index}`} hidden={tab !== index}>
          {index === 0 ? <LegacyQuotePage /> : <CustomQuotePage />}
        </div>
      ))}
    </section>
  );
}

// The "Thư viện sản xuất" page: every stored design, newest first; choosing
// one reopens it in its studio ("kvt:open-design" with its kind) and tells
// the root view which studio to show.
import { useCallback, useEffect, useState } from 'react';
import { listDesigns, loadDesign, type DesignSummary } from './designStore';
import { OPEN_DESIGN_EVENT } from './useDesignCheckpoint';

export const LIST_FAILED = 'Không đọc được thư viện';
export const OPEN_FAILED = 'Không mở được thiết kế';
export const REPLACE_QUESTION = 'Mở bản này sẽ thay thế thiết kế đang chỉnh cùng loại. Tiếp tục?';

function failureText(failure: unknown, fallback: string): string {
  return failure instanceof Error && failure.message ? failure.message : fallback;
}

export function summaryLine(summary: DesignSummary): string {
  const when = new Date(summary.updatedAt);
  const shown = Number.isNaN(when.getTime()) ? summary.updatedAt : when.toLocaleString('vi-VN');
  return `${summary.kind} · revision ${summary.revision} · ${shown}`;
}

export interface LibraryPageProps {
  onOpenDesign: (kind: string, product?: string) => void;
  confirm?: (question: string) => boolean;
}

export function LibraryPage({ onOpenDesign, confirm = (q) => window.confirm(q) }: LibraryPageProps) {
  const [designs, setDesigns] = useState<DesignSummary[]>([]);
  const [message, setMessage] = useState('');

  const refresh = useCallback(async () => {
    try {
      setDesigns(await listDesigns());
      setMessage('');
    } catch (failure) {
      setMessage(failureText(failure, LIST_FAILED));
    }
  }, []);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  const open = async (summary: DesignSummary) => {
    if (!confirm(REPLACE_QUESTION)) return;
    try {
      const document = await loadDesign(summary.kind, summary.id);
      window.dispatchEvent(new CustomEvent(OPEN_DESIGN_EVENT, { detail: { kind: summary.kind, document, stored: true } }));
      onOpenDesign(summary.kind, typeof document.product === 'string' ? document.product : undefined);
    } catch (failure) {
      setMessage(failureText(failure, OPEN_FAILED));
    }
  };

  return (
    <section className="library-page">
      <p className="eyebrow">THIẾT KẾ ĐẦY ĐỦ / DỮ LIỆU TRÊN MÁY</p>
      <h2>Thư viện sản xuất</h2>
      <p>Bản phục hồi gồm đầy đủ thông số, ảnh Maker, SVG và font riêng. Token máy chủ không được lưu trong thiết kế.</p>
      <button type="button" onClick={() => void refresh()}>
        Làm mới thư viện
      </button>
      {message && (
        <p role="alert" className="library-error">
          {message}
        </p>
      )}
      {designs.length > 0 ? (
        <ul className="recovery-list">
          {designs.map((summary) => (
            <li key={`${summary.kind}:${summary.id}`}>
              <button type="button" onClick={() => void open(summary)} data-design={`${summary.kind}:${summary.id}`}>
                <span className="design-name">{summary.name || summary.id}</span>
                <small>{summaryLine(summary)}</small>
              </button>
            </li>
          ))}
        </ul>
      ) : (
        !message && <p>Thiết kế được lưu tự động sau khi chỉnh sửa. Với Maker, chọn ảnh nguồn để tạo bản phục hồi.</p>
      )}
    </section>
  );
}

// The app switcher: a modal list of the shown apps with its own search.
import { X } from 'lucide-react';
import { useRef, useState, type RefObject } from 'react';
import type { ExperiencePolicy } from '../policy/experience';
import { AppGrid } from './AppGrid';
import { useDialogFocus } from './dialogFocus';
import type { Section } from './registry';

export function AppSwitcher({
  policy,
  onSelect,
  onClose,
  returnTo,
}: {
  policy: ExperiencePolicy;
  onSelect: (s: Section) => void;
  onClose: () => void;
  returnTo: RefObject<HTMLElement | null>;
}) {
  const [search, setSearch] = useState('');
  const dialog = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  useDialogFocus(dialog, onClose, { initial: field, returnTo });
  return (
    <div className="modal-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div ref={dialog} className="modal app-switcher" role="dialog" aria-modal="true" aria-label="Chuyển ứng dụng" tabIndex={-1}>
        <div className="modal-header">
          <h2>Chuyển ứng dụng</h2>
          <button type="button" className="icon-button" aria-label="Đóng danh sách ứng dụng" title="Đóng danh sách ứng dụng" onClick={onClose}>
            <X size={18} aria-hidden="true" />
          </button>
        </div>
        <input
          ref={field}
          className="app-search"
          type="search"
          aria-label="Tìm trong danh sách ứng dụng"
          placeholder="Tìm ứng dụng…"
          value={search}
          onChange={(event) => setSearch(event.target.value)}
        />
        <AppGrid
          policy={policy}
          search={search}
          onSelect={(section) => {
            onClose();
            onSelect(section);
          }}
        />
      </div>
    </div>
  );
}

// Stand-ins for the studios and pages that are still being built. Each
// keeps a note of its own, which shows that a block stays mounted while
// another section is on screen.
import { useEffect, useState } from 'react';
import { errorText, invokeCommand, isDesktopHost } from '../native/bridge';
import { productAllowed, useExperiencePolicy, type CharacterProduct } from '../policy/experience';
import { ModelViewer } from '../viewer/ModelViewer';

// What the real studios and pages receive from the root; the stand-ins take
// the same props so the root's wiring stays as it will be.
export interface PlaceholderProps {
  title: string;
  active: boolean;
  section: string;
  requestedProduct?: CharacterProduct;
  onProductChange?: (product: CharacterProduct) => void;
  onOpenDesign?: (kind: string, product?: string) => void;
}

const NO_PARTS: [] = [];

export function StudioPlaceholder({ title, active, section, onProductChange }: PlaceholderProps) {
  const [note, setNote] = useState('');
  const policy = useExperiencePolicy();
  // The production studio's products that are already built open from here.
  const timetable = section === 'manufacturing' && onProductChange && productAllowed('timetable', policy);
  return (
    <section className="studio-placeholder" data-studio={section} data-active={active}>
      <h2>{title}</h2>
      <p>Ứng dụng này đang được hoàn thiện.</p>
      {timetable ? (
        <button type="button" data-product="timetable" onClick={() => onProductChange('timetable')}>
          Thời khóa biểu
        </button>
      ) : null}
      {section === 'maker' ? <ModelViewer parts={NO_PARTS} active={active} /> : null}
      <label>
        Ghi chú
        <textarea value={note} onChange={(event) => setNote(event.target.value)} />
      </label>
    </section>
  );
}

export function ToolsPage({ title, active, section }: { title: string; active: boolean; section: string }) {
  return (
    <section className="tools-page" data-active={active}>
      <p className="eyebrow">CÔNG CỤ SẢN XUẤT</p>
      <h2>{title}</h2>
      <StudioPlaceholder title={title} active={active} section={section} />
    </section>
  );
}

type Probe = { state: 'waiting' | 'done' | 'failed'; text: string };

// The version reply as the user reads it: the plain version text.
export function versionText(value: unknown): string {
  return typeof value === 'string' && value.trim() !== '' ? value : 'Không rõ';
}

export function timetableAvailableText(value: unknown): string {
  return value === true ? 'Có sẵn' : 'Chưa có';
}

// Asks the shell one question through the bridge once the page is in the
// desktop host; the answer is shown through `show`.
function useNativeProbe(name: string, show: (value: unknown) => string): Probe {
  const [probe, setProbe] = useState<Probe>({ state: 'waiting', text: 'Đang hỏi…' });
  useEffect(() => {
    if (!isDesktopHost()) {
      setProbe({ state: 'failed', text: 'Không chạy trong ứng dụng Brelvo' });
      return;
    }
    let live = true;
    invokeCommand(name)
      .then((value) => live && setProbe({ state: 'done', text: show(value) }))
      .catch((failure) => live && setProbe({ state: 'failed', text: errorText(failure) }));
    return () => {
      live = false;
    };
    // The formatter is a fixed function of the caller.
  }, [name]);
  return probe;
}

export function SettingsPlaceholder({
  active,
}: {
  active: boolean;
  connectionRequests: number;
  onUpdateFound: (version: string) => void;
}) {
  const version = useNativeProbe('plugin:app|version', versionText);
  const timetable = useNativeProbe('local_timetable_available', timetableAvailableText);
  return (
    <section className="settings-page" data-active={active}>
      <h2>Cài đặt</h2>
      <dl>
        <dt>Phiên bản</dt>
        <dd data-probe="version" data-state={version.state}>
          {version.text}
        </dd>
        <dt>Dựng thời khóa biểu trên máy</dt>
        <dd data-probe="timetable" data-state={timetable.state}>
          {timetable.text}
        </dd>
      </dl>
    </section>
  );
}

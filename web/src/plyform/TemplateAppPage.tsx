// The page of one template app of the launcher ("plyform:" + kind): until a
// template is chosen it offers the app's template library and "Mở thiết
// kế"; a chosen template opens the embedded editor in the app's colour.
import { useRef, useState } from 'react';
import type { TemplateAppEntry } from '../frame/registry';
import { TemplateGallery } from '../gallery/TemplateGallery';
import { errorText } from '../native/bridge';
import { FileButton } from '../studio/inputs';
import { useKeptDesign } from '../studio/StudioBoundary';
import { DESIGN_ACCEPT, PlyformEditor, readDesignFile } from './PlyformEditor';
import { checkPlyformTemplate, TEMPLATE_INVALID, type PlyformTemplate } from './plyformTemplate';

export const OTHER_APP_TEMPLATE = 'Mẫu thuộc ứng dụng khác.';
export const CHOOSE_FIRST = 'Chọn mẫu trước khi lưu.';
export const START_LINE = 'Chọn mẫu trong kho để bắt đầu thiết kế.';

export interface TemplateAppPageProps {
  entry: TemplateAppEntry;
  active: boolean;
}

export function TemplateAppPage({ entry, active }: TemplateAppPageProps) {
  // After the page failed to draw, the design as last edited comes back.
  const { resumed, keep } = useKeptDesign<PlyformTemplate>();
  const [design, setDesign] = useState<PlyformTemplate | null>(resumed);
  const [opened, setOpened] = useState(0);
  const [galleryOpen, setGalleryOpen] = useState(false);
  const [error, setError] = useState('');
  const latest = useRef<PlyformTemplate | null>(resumed);
  const edited = (next: PlyformTemplate) => {
    latest.current = next;
    keep(next);
  };

  const open = (next: PlyformTemplate) => {
    edited(next);
    setDesign(next);
    setOpened((n) => n + 1);
    setError('');
  };

  const apply = (document: Record<string, unknown>) => {
    const next = checkPlyformTemplate(document, 'maker');
    if (next.parameters.kind !== entry.kind) throw new Error(OTHER_APP_TEMPLATE);
    open(next);
  };

  const capture = () => {
    if (!latest.current) throw new Error(CHOOSE_FIRST);
    return latest.current;
  };

  const openFile = async (file: File) => {
    try {
      open(await readDesignFile(file, entry.kind, OTHER_APP_TEMPLATE));
    } catch (failure) {
      setError(errorText(failure, TEMPLATE_INVALID));
    }
  };

  return (
    <section className="plyform-app" data-studio={entry.id} data-active={active} style={{ ['--plyform-accent' as string]: entry.color }}>
      <div className="plyform-app-bar">
        <button type="button" data-testid="template-gallery-open" onClick={() => setGalleryOpen(true)}>
          Kho mẫu
        </button>
      </div>
      {design ? (
        <PlyformEditor
          key={`${design.id}:${opened}`}
          template={design}
          embedded
          active={active}
          kind={entry.kind}
          title={entry.name}
          accent={entry.color}
          onChange={edited}
        />
      ) : (
        <div className="plyform-start">
          <p className="eyebrow">{entry.name}</p>
          <h2>{entry.name}</h2>
          <p>{entry.description}</p>
          <div className="maker-actions">
            <FileButton label="Mở thiết kế" accept={DESIGN_ACCEPT} testId="plyform-open" onFile={(file) => void openFile(file)} />
            <button type="button" disabled>
              Lưu thiết kế
            </button>
            <button type="button" disabled>
              Dựng sản phẩm
            </button>
            <button type="button" disabled>
              STL
            </button>
            <button type="button" disabled>
              3MF
            </button>
          </div>
          <p>{START_LINE}</p>
          {error ? (
            <p role="alert" className="plyform-error">
              {error}
            </p>
          ) : null}
        </div>
      )}
      {galleryOpen && <TemplateGallery app="maker" kind={entry.kind} capture={capture} apply={apply} close={() => setGalleryOpen(false)} />}
    </section>
  );
}

// Beginner help: first steps for the current app, a glossary, print
// troubleshooting, a checklist before printing and a bed-size check.
import { useRef, useState } from 'react';
import { NumberBox } from '../studio/inputs';
import { useDialogFocus } from './dialogFocus';
import { checkFit } from './fitCheck';
import { foldHelpText } from './fold';
import {
  CHECKLIST,
  DEFAULT_SECTION_HINT,
  FIRST_STEPS,
  GLOSSARY,
  HELP_LINKS,
  SECTION_HINTS,
  TROUBLESHOOTING,
  type HelpArticle,
} from './helpContent';
import type { Section } from './registry';

const TABS = ['Bắt đầu', 'Thuật ngữ', 'Gỡ lỗi in', 'Trước khi in', 'Kiểm tra kích thước'] as const;

export function searchArticles(articles: readonly HelpArticle[], search: string): HelpArticle[] {
  const wanted = foldHelpText(search.trim());
  return articles.filter((a) => foldHelpText(a.title).includes(wanted) || foldHelpText(a.text).includes(wanted));
}

function Articles({ articles }: { articles: readonly HelpArticle[] }) {
  const [search, setSearch] = useState('');
  const found = searchArticles(articles, search);
  return (
    <div className="help-articles">
      <input
        type="search"
        aria-label="Tìm trợ giúp"
        placeholder="Ví dụ: dấu, ngàm, bám bàn…"
        value={search}
        onChange={(event) => setSearch(event.target.value)}
      />
      {found.length === 0 ? (
        <p className="help-empty">Không tìm thấy. Thử từ khóa ngắn hơn.</p>
      ) : (
        found.map((article) => (
          <article key={article.title}>
            <h3>{article.title}</h3>
            <p>{article.text}</p>
          </article>
        ))
      )}
    </div>
  );
}

function Checklist({ marks, setMarks }: { marks: boolean[]; setMarks: (m: boolean[]) => void }) {
  const count = marks.filter(Boolean).length;
  return (
    <div className="help-checklist">
      <p>{`Đã kiểm tra ${count}/6. Danh sách do bạn đánh dấu, không tự xác nhận mẫu in được.`}</p>
      {CHECKLIST.map((item, index) => (
        <label key={item}>
          <input
            type="checkbox"
            checked={marks[index]}
            onChange={(event) => setMarks(marks.map((m, i) => (i === index ? event.target.checked : m)))}
          />
          {item}
        </label>
      ))}
      <button type="button" onClick={() => setMarks(CHECKLIST.map(() => false))}>
        Bắt đầu lần in mới
      </button>
    </div>
  );
}

const FIT_FIELDS = [
  ['width', 'Chiều rộng mẫu (mm)'],
  ['height', 'Chiều dài mẫu (mm)'],
  ['bed', 'Cạnh bàn vuông (mm)'],
  ['margin', 'Lề mỗi cạnh (mm)'],
] as const;

// The boxes take every value as typed: the check itself names a value it
// cannot use, an emptied box included.
function FitCheck() {
  const [values, setValues] = useState({ width: 100, height: 100, bed: 256, margin: 5 });
  const result = checkFit(values);
  return (
    <div className="help-fit">
      {FIT_FIELDS.map(([key, label]) => (
        <label key={key}>
          {label}
          <NumberBox value={values[key]} unchecked onChange={(value) => setValues({ ...values, [key]: value })} />
        </label>
      ))}
      {result.valid ? (
        <p role="status" className={result.fits ? 'fit-ok' : 'fit-over'}>
          {result.message}
        </p>
      ) : (
        <p role="alert">{result.message}</p>
      )}
    </div>
  );
}

export function BeginnerHelp({
  section,
  marks,
  setMarks,
  onClose,
  onChooseApp,
}: {
  section: Section;
  marks: boolean[];
  setMarks: (m: boolean[]) => void;
  onClose: () => void;
  onChooseApp: () => void;
}) {
  const [tab, setTab] = useState(0);
  const dialog = useRef<HTMLDivElement>(null);
  useDialogFocus(dialog, onClose);
  return (
    <div className="modal-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div ref={dialog} className="modal beginner-help" role="dialog" aria-modal="true" aria-label="Hỗ trợ người mới" tabIndex={-1}>
        <div className="modal-header">
          <h2>Hỗ trợ người mới</h2>
          <button type="button" onClick={onClose}>
            Đóng
          </button>
        </div>
        <div className="help-tabs" role="tablist">
          {TABS.map((title, index) => (
            <button key={title} type="button" role="tab" aria-selected={tab === index} onClick={() => setTab(index)}>
              {title}
            </button>
          ))}
        </div>
        <div className="help-body" role="tabpanel">
          {tab === 0 && (
            <div className="help-start">
              <p className="help-hint">{SECTION_HINTS[section] ?? DEFAULT_SECTION_HINT}</p>
              <ol>
                {FIRST_STEPS.map((step) => (
                  <li key={step.title}>
                    <strong>{step.title}</strong> {step.advice}
                  </li>
                ))}
              </ol>
              <div className="help-actions">
                <button type="button" onClick={onChooseApp}>
                  Chọn ứng dụng & mẫu
                </button>
                <button type="button" onClick={() => setTab(3)}>
                  Kiểm tra trước khi in
                </button>
              </div>
              <p className="help-note">
                Hướng dẫn này giúp chuẩn bị mẫu cho máy in sợi nhựa (FDM); nó không thay thế slicer hay hướng dẫn an toàn của máy in.
              </p>
            </div>
          )}
          {tab === 1 && <Articles articles={GLOSSARY} />}
          {tab === 2 && <Articles articles={TROUBLESHOOTING} />}
          {tab === 3 && <Checklist marks={marks} setMarks={setMarks} />}
          {tab === 4 && <FitCheck />}
        </div>
        <nav className="help-links" aria-label="Liên kết trợ giúp">
          {HELP_LINKS.map((link) => (
            <a key={link.label} href={link.href} target="_blank" rel="noopener noreferrer">
              {link.label}
            </a>
          ))}
        </nav>
      </div>
    </div>
  );
}

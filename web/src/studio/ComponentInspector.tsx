// The tabbed settings column of every studio ("Chỉnh sửa thành phần"): the
// studio's tool blocks become panels ("details" blocks by their summary, the
// rest in a general panel), a vertical tab dock selects one, and a parameter
// search narrows the tabs to the panels whose labels match.
import {
  Box, Brush, CalendarDays, Circle, Clock, Hexagon, Layers, Link2, Palette, Printer, QrCode, Settings2, Shapes, Sparkles,
  SquareStack, Sun, Tag, Type, Image as ImageIcon, Wrench, type LucideIcon,
} from 'lucide-react';
import { isValidElement, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactElement, type ReactNode } from 'react';
import type { TemplateConfig } from '../template/templateConfig';
import { TemplateFields } from '../template/TemplateFields';
import { contentWithoutSummary, elementText, flattenChildren, isElementOf, propOf, summaryText } from './elementText';
import { clearSearch, searchPanel, textMatches } from './inspectorSearch';

export const NO_MATCH_TEXT = 'Không tìm thấy thông số phù hợp với mẫu này.';
export const TOOL_COLORS = ['#65b989', '#e5b44f', '#d67ca0', '#91be5f', '#d99059', '#70a2db'];
const TIMETABLE_PARTS = ['Bảng nền', 'Khung tên', 'Ngày trong tuần', 'Nhãn buổi', 'Ô gắn thẻ', 'Buổi học', 'Thẻ môn học', 'Ngàm gắn', 'Lỗ treo'];
const FALLBACK_ICONS: LucideIcon[] = [Shapes, Layers, Sparkles, Hexagon, Circle, SquareStack, Sun, Tag, Brush, Box, Settings2];

export interface InspectorPanel {
  id: string;
  name: string;
  searchMatch: boolean;
  content: ReactNode;
}

export interface InspectorConfiguration {
  schema: TemplateConfig;
  document: unknown;
  onChange: (path: string, value: unknown) => void;
}

export interface ComponentInspectorProps {
  children?: ReactNode;
  model: string;
  query?: string;
  configuration?: InspectorConfiguration;
  hideGeneral?: boolean;
  heading?: string;
  sequential?: boolean;
  focusPanel?: { name: string; token: unknown };
}

export function panelIcon(name: string, index: number): LucideIcon {
  const lower = name.toLocaleLowerCase('vi');
  if (name.includes('Sản phẩm')) return Box;
  if (name.includes('Chuẩn bị in')) return Printer;
  if (name.includes('Nâng cao')) return Wrench;
  if (TIMETABLE_PARTS.some((part) => name.includes(part))) return CalendarDays;
  if (lower.includes('chữ') || lower.includes('tiêu đề')) return Type;
  if (lower.includes('màu')) return Palette;
  if (lower.includes('ảnh') || lower.includes('nguồn')) return ImageIcon;
  if (['treo', 'nối', 'lắp'].some((word) => lower.includes(word))) return Link2;
  if (lower.includes('tầng') || lower.includes('khối')) return Layers;
  if (lower.includes('trang trí') || lower.includes('logo') || name.includes('QR')) return name.includes('QR') ? QrCode : Sparkles;
  return FALLBACK_ICONS[index % FALLBACK_ICONS.length] ?? Clock;
}

function configurationBlocks(configuration: InspectorConfiguration): ReactElement[] {
  return configuration.schema.groups.map((group) => (
    <details key={`config:${group.label}`}>
      <summary>{group.label}</summary>
      <TemplateFields fields={group.fields} document={configuration.document} onChange={configuration.onChange} />
    </details>
  ));
}

export function buildPanels(children: ReactNode, model: string, configuration?: InspectorConfiguration, hideGeneral?: boolean) {
  let items = flattenChildren(children);
  if (configuration) items = [...items.filter((child) => propOf(child, 'data-configuration-tool') !== undefined), ...configurationBlocks(configuration)];
  const general: ReactNode[] = [];
  const panels: InspectorPanel[] = [];
  let searchBox: ReactNode = null;
  for (const child of items) {
    if (isElementOf(child, 'label') && elementText(child).trim().startsWith('Tìm thông số')) searchBox = child;
    else if (isElementOf(child, 'details')) {
      const name = summaryText(child) || 'Tùy chọn';
      const key = isValidElement(child) && child.key !== null ? String(child.key).replace(/^\.\$/, '') : '';
      panels.push({ id: key || name, name, searchMatch: Boolean(child.props.open), content: contentWithoutSummary(child) });
    } else general.push(child);
  }
  const generalPanel: InspectorPanel = { id: 'general', name: model.startsWith('maker') ? 'Ảnh & mẫu' : 'Nội dung & mẫu', searchMatch: false, content: general };
  const leaveOut = hideGeneral || (model === 'studio' && general.length === 0);
  // A studio's general content left out of the tabs is shown as a note
  // under the panels, once: never beside its own tab.
  return { panels: leaveOut ? panels : [generalPanel, ...panels], searchBox, general: model === 'studio' && leaveOut ? general : [] };
}

function firstPanelId(model: string, panels: InspectorPanel[]): string {
  const wanted = model === 'timetable' ? 'tieuDe' : model === 'studio' ? panels[0]?.id : 'general';
  return panels.some((panel) => panel.id === wanted) ? (wanted as string) : (panels[0]?.id ?? '');
}

export function ComponentInspector({ children, model, query, configuration, hideGeneral, heading = 'Thành phần thiết kế', sequential, focusPanel }: ComponentInspectorProps) {
  const { panels, searchBox, general } = useMemo(() => buildPanels(children, model, configuration, hideGeneral), [children, model, configuration, hideGeneral]);
  const [selected, setSelected] = useState(() => firstPanelId(model, panels));
  const [search, setSearch] = useState('');
  const [matches, setMatches] = useState<string[] | null>(null);
  const panelNodes = useRef(new Map<string, HTMLElement>());
  const tabNodes = useRef(new Map<string, HTMLButtonElement>());
  const ownSearch = !searchBox;

  const visible = matches ? panels.filter((panel) => matches.includes(panel.id)) : panels;
  const current = visible.find((panel) => panel.id === selected) ?? visible[0];

  // The inspector's own search runs over the drawn panels when its text
  // changes. The panels are new on every render of the studio (an edit, a
  // build's progress): running again then would select the first matching
  // tab and reopen the blocks the user has just moved away from. An empty
  // search that was empty before has no marks to clear and no matches to drop.
  const searched = useRef(false);
  const panelsNow = useRef(panels);
  panelsNow.current = panels;
  // The panels the standing search has looked through.
  const searchedPanels = useRef(new Set<string>());
  const matchesSearch = (panel: InspectorPanel) => {
    const node = panelNodes.current.get(panel.id);
    const inside = node ? searchPanel(node, search) : false;
    return inside || textMatches(panel.name, search);
  };
  useLayoutEffect(() => {
    const panels = panelsNow.current;
    if (!ownSearch) return;
    if (search.trim() === '') {
      if (!searched.current) return;
      searched.current = false;
      searchedPanels.current = new Set();
      panelNodes.current.forEach((node) => clearSearch(node));
      setMatches(null);
      return;
    }
    searched.current = true;
    searchedPanels.current = new Set(panels.map((panel) => panel.id));
    const found = panels.filter(matchesSearch);
    setMatches(found.map((panel) => panel.id));
    if (found[0]) setSelected(found[0].id);
  }, [search, ownSearch]);

  // A panel that appears while the search text stands (an option that
  // shows a block of its own) is searched as it is drawn; the panels
  // already searched, the selected tab and the blocks the user moved keep
  // as they are. A panel that went away is searched again when it is back.
  const panelIds = panels.map((panel) => panel.id).join('\n');
  useLayoutEffect(() => {
    if (!ownSearch || !searched.current) return;
    const panels = panelsNow.current;
    const present = new Set(panels.map((panel) => panel.id));
    const seen = new Set([...searchedPanels.current].filter((id) => present.has(id)));
    const gone = seen.size < searchedPanels.current.size;
    const fresh = panels.filter((panel) => !seen.has(panel.id));
    fresh.forEach((panel) => seen.add(panel.id));
    searchedPanels.current = seen;
    const found = fresh.filter(matchesSearch).map((panel) => panel.id);
    if (found.length > 0 || gone) setMatches((old) => [...(old ?? []).filter((id) => present.has(id)), ...found]);
  }, [panelIds, search, ownSearch]);

  // With the studio's own search box, the first block it handed over open is shown.
  const studioNoMatch = !ownSearch && Boolean(query) && !panels.some((panel) => panel.searchMatch);
  useEffect(() => {
    if (ownSearch || !query) return;
    const open = panels.find((panel) => panel.searchMatch);
    if (open) setSelected(open.id);
  }, [query, ownSearch]);

  useEffect(() => {
    if (!focusPanel) return;
    setSearch('');
    const panel = panels.find((entry) => entry.name === focusPanel.name);
    if (panel) setSelected(panel.id);
  }, [focusPanel?.name, focusPanel?.token]);

  const selectTab = (id: string) => {
    setSelected(id);
    tabNodes.current.get(id)?.focus();
  };
  const onTabKey = (event: KeyboardEvent, index: number) => {
    const last = visible.length - 1;
    const target = { ArrowDown: index + 1, ArrowRight: index + 1, ArrowUp: index - 1, ArrowLeft: index - 1, Home: 0, End: last }[event.key];
    if (target === undefined) return;
    event.preventDefault();
    selectTab(visible[(target + visible.length) % visible.length].id);
  };
  const setAllOpen = (open: boolean) => {
    const node = current ? panelNodes.current.get(current.id) : undefined;
    node?.querySelectorAll('details').forEach((block) => ((block as HTMLDetailsElement).open = open));
  };
  const currentIndex = current ? visible.indexOf(current) : -1;
  const step = (target: InspectorPanel | undefined) => {
    if (!target) return;
    setSearch('');
    setSelected(target.id);
  };
  const noMatch = (ownSearch && matches !== null && matches.length === 0) || studioNoMatch;
  const CurrentIcon = current ? panelIcon(current.name, panels.indexOf(current)) : Box;

  return (
    <aside className="component-inspector" aria-label="Chỉnh sửa thành phần">
      <nav className="inspector-dock" aria-label="Thành phần thiết kế">
        <h2 className="inspector-heading">{heading}</h2>
        {ownSearch ? (
          <label className="inspector-search">
            <span>Tìm thông số</span>
            <input type="search" value={search} placeholder="Tên, kích thước, màu sắc…" onChange={(event) => setSearch(event.target.value)} />
          </label>
        ) : (
          searchBox
        )}
        <div role="tablist" aria-orientation="vertical" aria-label="Công cụ của mẫu" className="inspector-tabs">
          {visible.map((panel, index) => {
            const Icon = panelIcon(panel.name, panels.indexOf(panel));
            const active = panel.id === current?.id;
            return (
              <button
                key={panel.id}
                ref={(node) => {
                  if (node) tabNodes.current.set(panel.id, node);
                  else tabNodes.current.delete(panel.id);
                }}
                type="button"
                role="tab"
                id={`inspector-tab-${panel.id}`}
                aria-selected={active}
                aria-controls={`inspector-panel-${panel.id}`}
                tabIndex={active ? 0 : -1}
                style={{ ['--tool-color' as string]: TOOL_COLORS[index % TOOL_COLORS.length] }}
                onClick={() => setSelected(panel.id)}
                onKeyDown={(event) => onTabKey(event, index)}
              >
                <Icon aria-hidden="true" size={16} />
                <span>{panel.name}</span>
              </button>
            );
          })}
        </div>
        {noMatch ? <p className="inspector-no-match">{NO_MATCH_TEXT}</p> : null}
      </nav>
      <div className="inspector-panel-area">
        {current ? (
          <div className="inspector-panel-head">
            <CurrentIcon aria-hidden="true" size={18} />
            <h3>{current.name}</h3>
            {model.startsWith('maker') ? (
              <span className="inspector-panel-actions">
                <button type="button" onClick={() => setAllOpen(true)}>Mở hết</button>
                <button type="button" onClick={() => setAllOpen(false)}>Thu gọn</button>
              </span>
            ) : null}
          </div>
        ) : null}
        {panels.map((panel) => (
          <section
            key={panel.id}
            ref={(node) => {
              if (node) panelNodes.current.set(panel.id, node);
              else panelNodes.current.delete(panel.id);
            }}
            role="tabpanel"
            id={`inspector-panel-${panel.id}`}
            aria-labelledby={visible.includes(panel) ? `inspector-tab-${panel.id}` : undefined}
            aria-label={visible.includes(panel) ? undefined : panel.name}
            hidden={panel.id !== current?.id}
            className="inspector-panel"
          >
            {panel.content}
          </section>
        ))}
        {sequential && current ? (
          <div className="inspector-steps">
            {currentIndex > 0 ? <button type="button" onClick={() => step(visible[currentIndex - 1])}>Quay lại bước trước</button> : null}
            {currentIndex < visible.length - 1 ? (
              <button type="button" onClick={() => step(visible[currentIndex + 1])}>Tiếp tục: {visible[currentIndex + 1].name}</button>
            ) : null}
          </div>
        ) : null}
        {general.length ? <div className="inspector-note">{general}</div> : null}
      </div>
    </aside>
  );
}


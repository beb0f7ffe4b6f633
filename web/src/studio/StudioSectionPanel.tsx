// The six-section form of the maker and text studios: the studio's tool
// blocks are sorted into sections and named groups, the template fields join
// them, and the sections go to a `ComponentInspector` as one block each.
import { Box, Layers, Palette, Ruler, Shapes, ToggleLeft, type LucideIcon } from 'lucide-react';
import { isValidElement, type ReactNode } from 'react';
import { templateFieldSection } from '../maker/makerLogic';
import type { TemplateField } from '../template/templateConfig';
import { TemplateFields } from '../template/TemplateFields';
import { ComponentInspector, type InspectorConfiguration } from './ComponentInspector';
import { contentWithoutSummary, elementText, flattenChildren, isElementOf, propOf, summaryText } from './elementText';
import { foldParameterText } from './inspectorSearch';

export type SectionId = 'image' | 'product' | 'text' | 'materials' | 'print' | 'batch';

export interface StudioSection {
  id: SectionId;
  name: string;
  hint: string;
}

export interface StudioGroup {
  section: SectionId;
  name: string;
  content: ReactNode[];
  open: boolean;
}

export const SECTION_ORDER: SectionId[] = ['image', 'product', 'text', 'materials', 'print', 'batch'];
export const GROUP_COLORS = ['#65b989', '#e5b44f', '#d67ca0', '#91be5f', '#d99059', '#70a2db'];
export const EMPTY_SECTION_TEXT = 'Các công cụ sẽ xuất hiện khi có ảnh và mô hình phù hợp.';
const OPEN_GROUPS = ['Kích thước & dáng', 'Làm sạch & xử lý ảnh', 'Khả năng máy in', 'Phông chữ', 'Bố cục chữ chính'];

export function makerSections(hasImage: boolean, colorCount: number, capacity: number): StudioSection[] {
  return [
    { id: 'image', name: 'Ảnh nguồn', hint: hasImage ? 'Tải hoặc đổi ảnh, làm sạch nền và sửa các mảng ảnh tại đây.' : 'Tải PNG, JPG hoặc SVG, sau đó làm sạch nền nếu cần.' },
    { id: 'product', name: 'Sản phẩm', hint: 'Loại mẫu, kích thước, thân/đế, hoạ tiết, bo mép và các bộ phận lắp ghép nằm cùng một chỗ.' },
    { id: 'text', name: 'Chữ', hint: 'Nội dung, font, vị trí, kích thước và bo mép chữ. Không ảnh hưởng tới việc làm sạch ảnh nguồn.' },
    {
      id: 'materials',
      name: 'Màu & vật liệu',
      hint: `${colorCount} màu trên mô hình · máy ${capacity} khe. Chỉnh màu các lớp và vật liệu thân/khay tại đây. Bấm khối trên 3D để chỉnh riêng.`,
    },
    { id: 'print', name: 'In & xuất', hint: 'Lớp in, tối ưu in và phần mềm mở file. Dùng Bàn in trên khung 3D để sắp xếp, rồi xuất 3MF hoặc STL.' },
    { id: 'batch', name: 'Bộ ảnh', hint: 'Áp dụng cấu hình hiện tại cho nhiều ảnh và xuất cả bộ.' },
  ];
}

const MATERIAL_TITLES = ['Số khe', 'Tầng màu', 'Màu bộ phận', 'Màu riêng từng khối', 'Bấm vào bộ phận', 'Mẫu đang dùng', 'khe vật liệu vượt'];
const IMAGE_TITLES = ['Ảnh nguồn', 'Sửa ảnh nguồn', 'Tạo & xử lý ảnh'];

export function sectionOfTitle(title: string, isComponent: boolean): SectionId {
  if (MATERIAL_TITLES.some((part) => title.includes(part))) return 'materials';
  if (IMAGE_TITLES.some((part) => title.includes(part)) || title.toLocaleLowerCase('vi').includes('độ phân giải')) return 'image';
  if (title.includes('Chữ ghép')) return 'text';
  if (title.includes('Bộ ảnh') || title.includes('xuất hàng loạt')) return 'batch';
  if (title.includes('Máy in Maker') || isComponent) return 'print';
  return 'product';
}

// A template field's section by default: "text." paths to text, colours to
// materials, a maker value by the maker form's grouping, else product.
export const defaultFieldSection: (field: TemplateField) => SectionId = templateFieldSection;

export function groupIcon(name: string): LucideIcon {
  const folded = foldParameterText(name);
  if (/kich thuoc|dang|hinh/.test(folded)) return Ruler;
  if (/cao|day|do sau/.test(folded)) return Layers;
  if (/khay|de cam|socket|switch|cong tac/.test(folded)) return ToggleLeft;
  if (/mau|lop|tang/.test(folded)) return Palette;
  if (/than|de|nen/.test(folded)) return Box;
  return Shapes;
}

interface Sorted {
  groups: StudioGroup[];
  loose: Map<SectionId, ReactNode[]>;
  order: Map<SectionId, (StudioGroup | ReactNode)[]>;
}

function sortChildren(children: ReactNode, configured: boolean): Sorted {
  const groups: StudioGroup[] = [];
  const loose = new Map<SectionId, ReactNode[]>();
  const order = new Map<SectionId, (StudioGroup | ReactNode)[]>(SECTION_ORDER.map((id) => [id, []]));
  const groupFor = (section: SectionId, name: string, open: boolean) => {
    let group = groups.find((entry) => entry.section === section && entry.name === name);
    if (!group) {
      group = { section, name, content: [], open };
      groups.push(group);
      order.get(section)?.push(group);
    }
    group.open ||= open;
    return group;
  };
  for (const child of flattenChildren(children)) {
    const isDetails = isElementOf(child, 'details');
    const title = (isDetails ? summaryText(child) : elementText(child)).trim();
    if (title.startsWith('Tìm thông số')) continue;
    if (configured && propOf(child, 'data-configuration-tool') === undefined) continue;
    const marked = propOf(child, 'data-maker-section') as SectionId | undefined;
    const isComponent = isValidElement(child) && typeof child.type !== 'string';
    const section = marked && SECTION_ORDER.includes(marked) ? marked : sectionOfTitle(title, isComponent);
    const groupName = propOf(child, 'data-maker-group');
    if (isDetails) {
      const group = groupFor(section, title, Boolean(child.props.open) || OPEN_GROUPS.includes(title));
      group.content.push(...contentWithoutSummary(child));
    } else if (typeof groupName === 'string' && groupName) {
      groupFor(section, groupName, false).content.push(child);
    } else {
      if (!loose.has(section)) loose.set(section, []);
      loose.get(section)?.push(child);
      order.get(section)?.push(child);
    }
  }
  return { groups, loose, order };
}

export interface StudioSectionPanelProps {
  children?: ReactNode;
  model: string;
  configuration?: InspectorConfiguration;
  sections?: StudioSection[];
  templateFieldSection?: (field: TemplateField, groupLabel?: string) => SectionId;
  focusMaterialToken?: unknown;
  hasImage?: boolean;
  colorCount?: number;
  capacity?: number;
}

export function StudioSectionPanel({ children, model, configuration, sections, templateFieldSection, focusMaterialToken, hasImage = false, colorCount = 0, capacity = 0 }: StudioSectionPanelProps) {
  const list = sections ?? makerSections(hasImage, colorCount, capacity);
  const { groups, order } = sortChildren(children, Boolean(configuration));
  if (configuration) {
    for (const group of configuration.schema.groups) {
      for (const section of SECTION_ORDER) {
        const fields = group.fields.filter((field) => field.path !== 'values.k' && (templateFieldSection ?? defaultFieldSection)(field, group.label) === section);
        if (!fields.length) continue;
        const entry: StudioGroup = {
          section,
          name: group.label,
          open: false,
          content: [<TemplateFields key="fields" fields={fields} document={configuration.document} onChange={configuration.onChange} />],
        };
        groups.push(entry);
        order.get(section)?.push(entry);
      }
    }
  }
  const isGroup = (item: unknown): item is StudioGroup => groups.includes(item as StudioGroup);
  const blocks = list
    .filter((section) => section.id !== 'batch' || (order.get('batch')?.length ?? 0) > 0)
    .map((section) => {
      const items = order.get(section.id) ?? [];
      return (
        <details key={section.id} open={false}>
          <summary>{section.name}</summary>
          <p className="section-hint">{section.hint}</p>
          {items.length === 0 ? <p className="section-empty">{EMPTY_SECTION_TEXT}</p> : null}
          {items.map((item, index) => {
            if (!isGroup(item)) return <div key={`loose-${index}`}>{item}</div>;
            const Icon = groupIcon(item.name);
            const color = GROUP_COLORS[groups.indexOf(item) % GROUP_COLORS.length];
            return (
              <details key={`${item.section}:${item.name}`} className="section-group" open={item.open} style={{ ['--group-color' as string]: color }}>
                <summary>
                  <Icon aria-hidden="true" size={15} />
                  {item.name}
                </summary>
                {item.content}
              </details>
            );
          })}
        </details>
      );
    });
  const focusPanel = focusMaterialToken !== undefined && focusMaterialToken !== null ? { name: 'Màu & vật liệu', token: focusMaterialToken } : undefined;
  return (
    <ComponentInspector model={model} hideGeneral heading="Chỉnh sửa thiết kế" focusPanel={focusPanel}>
      {blocks}
    </ComponentInspector>
  );
}

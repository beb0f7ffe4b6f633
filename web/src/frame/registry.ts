// The registry of apps the launcher offers, in launcher order: the studios,
// the 21 parametric template apps, the production tools and the pages.
import {
  Baby,
  Box,
  Calculator,
  Cookie,
  CupSoda,
  FolderOpen,
  Flower2,
  Frame,
  Gamepad2,
  Gift,
  Heart,
  Image,
  KeyRound,
  Lamp,
  LayoutTemplate,
  Library,
  Package,
  Palette,
  PenLine,
  Pencil,
  Printer,
  QrCode,
  Scissors,
  Settings,
  Type,
  Wrench,
  type LucideIcon,
} from 'lucide-react';

export interface AppEntry {
  id: string;
  name: string;
  description: string;
  icon: LucideIcon;
  color: string;
}

export interface TemplateAppEntry extends AppEntry {
  kind: string;
}

const template = (kind: string, name: string, description: string, icon: LucideIcon, color: string): TemplateAppEntry => ({
  id: `plyform:${kind}`,
  kind,
  name,
  description,
  icon,
  color,
});

export const TEMPLATE_APPS: readonly TemplateAppEntry[] = [
  template('vase', 'Bình hoa', 'Tạo bình hoa, chậu và kiểu dáng trang trí', Flower2, '#407d63'),
  template('keychain', 'Móc khóa mẫu', 'Móc khóa tên, biểu tượng và quà cá nhân hóa', KeyRound, '#9d6438'),
  template('lamp', 'Đèn trang trí', 'Chọn dáng đèn và tùy chỉnh kích thước', Lamp, '#8b63a8'),
  template('qr', 'Bảng mã QR', 'Bảng QR, thanh toán và liên kết', QrCode, '#456eb5'),
  template('clicker', 'Đồ chơi bấm', 'Thiết kế clicker và nút bấm', Gamepad2, '#ac5c6b'),
  template('gift', 'Quà tặng', 'Quà tặng cá nhân hóa từ mẫu có sẵn', Gift, '#8e732a'),
  template('frame', 'Khung trang trí', 'Khung tên và trang trí kỷ niệm', Frame, '#5c789e'),
  template('utility', 'Đồ dùng', 'Phụ kiện và đồ dùng thực tế', Wrench, '#707456'),
  template('litho', 'Ảnh xuyên sáng', 'Chuyển ảnh thành mẫu xuyên sáng', Image, '#3d7e81'),
  template('neon', 'Bảng chữ', 'Bảng chữ và thiết kế dạng neon', PenLine, '#8b63b6'),
  template('poster', 'Bảng tên', 'Bảng tên và tranh chữ trang trí', Type, '#946852'),
  template('baby', 'Đồ dùng cho bé', 'Bảng chào đời và mẫu kỷ niệm', Baby, '#96636e'),
  template('pframe', 'Khung ảnh', 'Khung photobooth, Instax và ảnh kỷ niệm', Frame, '#5973a7'),
  template('dough', 'Khuôn bánh', 'Tạo khuôn cắt bánh và chi tiết tạo hình', Cookie, '#8c7044'),
  template('board', 'Bảng trang trí', 'Thiết kế bảng và họa tiết nổi', Palette, '#3d7e6e'),
  template('flexi', 'Đồ chơi khớp', 'Mẫu chuyển động và đồ chơi có khớp', Gamepad2, '#6873a4'),
  template('puff', 'Hộp và khay', 'Thiết kế hộp, khay và bề mặt trang trí', Package, '#a0647f'),
  template('sleeve', 'Vỏ lon và cốc', 'Tùy chỉnh vỏ bao lon và cốc', CupSoda, '#4a7b91'),
  template('pen', 'Ống bút', 'Ống bút ghép tên và hình trang trí', Pencil, '#737941'),
  template('puffy', 'Chữ phồng', 'Chữ, charm và biểu tượng dạng phồng', LayoutTemplate, '#9a5b92'),
  template('keepsake', 'Quà lưu niệm', 'Mã nhạc, ảnh và địa hình kỷ niệm', Heart, '#a0684f'),
];

export const APP_REGISTRY: readonly AppEntry[] = [
  { id: 'maker', name: 'Maker · Studio ảnh', description: 'Từ hình ảnh đến sản phẩm', icon: Image, color: '#d09a69' },
  { id: 'production', name: 'Studio chữ', description: 'Tùy biến & dựng bản in', icon: Box, color: '#5363bc' },
  { id: 'manufacturing', name: 'Keycap · Charm', description: 'Phụ kiện theo ý bạn', icon: Box, color: '#a178b6' },
  ...TEMPLATE_APPS,
  { id: 'quote', name: 'Báo giá in 3D', description: 'Tính chi phí & tạo báo giá', icon: Calculator, color: '#748ba1' },
  { id: 'labels', name: 'Tách nhãn PNG', description: 'Tách ảnh & xuất bộ nhãn', icon: Scissors, color: '#b06d9a' },
  { id: 'u1', name: 'Chuyển 3MF sang U1', description: 'Chuẩn bị project Snapmaker U1', icon: Printer, color: '#528b99' },
  { id: 'projects', name: 'Dự án', description: 'Mở & tiếp tục thiết kế', icon: FolderOpen, color: '#719d91' },
  { id: 'library', name: 'Thư viện sản xuất', description: 'Thiết kế đã lưu', icon: Library, color: '#8786b3' },
  { id: 'settings', name: 'Cài đặt', description: 'Tài nguyên & hệ thống', icon: Settings, color: '#8c96a8' },
];

// "home", a registry id, or "timetable" (a section without a registry entry).
export type Section = string;

export function registryEntry(section: Section): AppEntry | undefined {
  return APP_REGISTRY.find((entry) => entry.id === section);
}

export function isTemplateApp(section: Section): boolean {
  return TEMPLATE_APPS.some((entry) => entry.id === section);
}

// Texts of the beginner help: the line for the current section, the first
// steps, the glossary, the print troubleshooting articles and the checklist.

export const SECTION_HINTS: Record<string, string> = {
  maker: 'Studio ảnh: chọn ảnh rõ, bắt đầu ít màu và chỉnh kích thước trước khi dựng.',
  production: 'Studio chữ: nhập nội dung, chọn font, kiểm tra chữ để in và thử tai treo/cầu nối.',
  manufacturing: 'Keycap / Charm: thử một ký tự hoặc một cụm trước; kiểm tra ngàm và bố trí bàn.',
  timetable: 'Thời khóa biểu: thử một ô và một thẻ để kiểm tra độ khít trước khi in toàn bộ.',
};
export const DEFAULT_SECTION_HINT = 'Bắt đầu với một mẫu nhỏ, một màu trong Kho mẫu của ứng dụng phù hợp.';

export const FIRST_STEPS: readonly { title: string; advice: string }[] = [
  { title: 'Chọn mẫu nhỏ.', advice: 'Mẫu nhỏ in nhanh, tốn ít nhựa và cho biết sớm máy có in ổn không.' },
  { title: 'Chỉnh nội dung và kích thước.', advice: 'Đổi chữ, ảnh và kích thước từng chút, xem lại bản xem trước sau mỗi lần đổi.' },
  { title: 'Kiểm tra và xếp bàn.', advice: 'Xem cảnh báo của ứng dụng và chắc rằng mọi phần nằm gọn trong vùng in.' },
  { title: 'Xuất STL/3MF và mở trong slicer.', advice: 'Chọn 3MF khi mẫu có nhiều màu; STL cho mẫu một màu.' },
  { title: 'In thử và ghi kết quả.', advice: 'Ghi lại máy, nhựa và thông số đã dùng để lần sau in đúng ngay.' },
];

export interface HelpArticle {
  title: string;
  text: string;
}

export const GLOSSARY: readonly HelpArticle[] = [
  { title: 'Slicer', text: 'Phần mềm cắt mô hình thành từng lớp và tạo lệnh cho máy in.' },
  { title: 'Chiều cao lớp', text: 'Độ dày mỗi lớp nhựa; lớp mỏng đẹp hơn nhưng in lâu hơn. 0,2 mm là mức phổ biến.' },
  { title: 'Đầu phun / nozzle', text: 'Đầu đùn nhựa nóng chảy; cỡ 0,4 mm hợp với đa số mẫu, nét chữ mảnh cần đầu nhỏ hơn.' },
  { title: 'Thành / wall / perimeter', text: 'Các vòng viền ngoài của mỗi lớp; thêm thành giúp mẫu chắc hơn.' },
  { title: 'Ruột / infill', text: 'Phần lấp bên trong mẫu; 10–20 % đủ cho đồ trang trí.' },
  { title: 'Giá đỡ / support', text: 'Phần đỡ tạm cho chỗ nhô ra, gỡ bỏ sau khi in.' },
  { title: 'Viền bám / brim', text: 'Vành mỏng quanh lớp đầu giúp mẫu bám bàn và đỡ cong góc.' },
  { title: 'Khe hở lắp ghép', text: 'Khoảng hở giữa hai phần ghép; thường 0,1–0,3 mm tùy máy và nhựa.' },
  { title: 'STL và 3MF', text: 'STL chỉ chứa hình khối; 3MF giữ cả màu, vật liệu và cách xếp bàn.' },
];

export const TROUBLESHOOTING: readonly HelpArticle[] = [
  { title: 'Không bám bàn', text: 'Lau bàn sạch dầu tay, chỉnh lại khoảng cách lớp đầu và thêm viền bám.' },
  { title: 'Kéo sợi / stringing', text: 'Sấy nhựa, giảm nhiệt độ đầu phun và tăng rút nhựa trong slicer.' },
  { title: 'Cong góc / warping', text: 'Dùng viền bám, tránh gió lùa và giữ nhiệt độ bàn ổn định.' },
  { title: 'Chữ mất dấu hoặc nét mảnh', text: 'Tăng cỡ chữ hoặc độ dày nét, dùng đầu phun nhỏ và xem preview từng lớp.' },
  { title: 'Ngàm hoặc nắp quá chặt', text: 'Tăng khe hở lắp ghép và in thử riêng phần ngàm trước.' },
  { title: 'Mẫu vượt bàn in', text: 'Thu nhỏ mẫu hoặc xoay lại; dùng thẻ Kiểm tra kích thước để tính tỷ lệ.' },
];

export const CHECKLIST: readonly string[] = [
  'Chọn đúng máy, đầu phun, vật liệu và loại bàn trong slicer',
  'Kiểm tra kích thước, hướng đặt và mẫu nằm trong vùng in',
  'Xem preview từng lớp: nét chữ, dấu, thành mỏng và phần cần giá đỡ',
  'Bàn sạch, cuộn nhựa đủ và đường cấp nhựa không vướng',
  'In thử phần lắp ghép nếu mẫu có nắp, ngàm hoặc khe khít',
  'Đặt máy thông thoáng; theo dõi các lớp đầu và tránh chạm phần nóng',
];

export const HELP_LINKS: readonly { label: string; href: string }[] = [
  { label: 'Hướng dẫn lớp đầu', href: 'https://help.prusa3d.com/article/first-layer-issues_1804' },
  { label: 'Bảo quản nhựa', href: 'https://help.prusa3d.com/article/filament-drying-and-storage_2185' },
];

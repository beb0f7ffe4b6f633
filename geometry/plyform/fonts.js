// The fonts the runtime serves (Debian files with every Vietnamese letter,
// checked when the runtime is built); `id` is what params.font names.
export const FONTS = [
  { id: 'noto', name: 'Noto Sans', file: '/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf', style: 'Hiện đại' },
  { id: 'noto-regular', name: 'Noto Sans · Thường', file: '/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf', style: 'Hiện đại' },
  { id: 'noto-serif', name: 'Noto Serif', file: '/usr/share/fonts/truetype/noto/NotoSerif-Bold.ttf', style: 'Cổ điển' },
  { id: 'noto-serif-italic', name: 'Noto Serif · Nghiêng', file: '/usr/share/fonts/truetype/noto/NotoSerif-BoldItalic.ttf', style: 'Viết nghiêng' },
  { id: 'dejavu', name: 'DejaVu Sans', file: '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf', style: 'Chữ khối' },
  { id: 'dejavu-condensed', name: 'DejaVu Sans Condensed', file: '/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf', style: 'Chữ hẹp' },
  { id: 'noto-mono', name: 'Noto Sans Mono', file: '/usr/share/fonts/truetype/noto/NotoSansMono-Bold.ttf', style: 'Đơn cách' },
];

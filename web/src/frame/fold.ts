// Text folding for the search fields: case, diacritics and "đ" are ignored,
// so "do choi" finds "Đồ chơi".

// App search: Vietnamese lower case, canonical decomposition, every
// combining mark removed, "đ" read as "d".
export function foldSearchText(text: string): string {
  return text.toLocaleLowerCase('vi').normalize('NFD').replace(/\p{M}/gu, '').replace(/đ/g, 'd');
}

// Help search: canonical decomposition, marks U+0300..U+036F removed,
// lower-case "đ" read as "d", then plain lower-casing.
export function foldHelpText(text: string): string {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').replace(/đ/g, 'd').toLowerCase();
}

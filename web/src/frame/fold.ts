// Text folding for the search fields: case, diacritics and "đ" are ignored,
// so "do choi" finds "Đồ chơi".

// App search: Vietnamese lower case, canonical decomposition, every
// combining mark removed, "đ" read as "d".
export function foldSearchText(text: string): string {
  return text.toLocaleLowerCase('vi').normalize('NFD').replace(/\p{M}/gu, '').replace(/đ/g, 'd');
}

// Help search: canonical decomposition, marks U+0300..U+036F removed,
// "đ" and "Đ" read as "d" and "D", then plain lower-casing, so "dau phun",
// "đầu phun" and "Đầu phun" all find the same article.
export function foldHelpText(text: string): string {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').replace(/đ/g, 'd').replace(/Đ/g, 'D').toLowerCase();
}

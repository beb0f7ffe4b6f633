// Types of fonts.js for the studio page, which imports it as it is.
export interface TemplateFont {
  id: string;
  name: string;
  file: string;
  style: string;
}
export const LATIN_MARK: string;
export const FONTS: TemplateFont[];
export function fontPreviewUrl(id: string): string;

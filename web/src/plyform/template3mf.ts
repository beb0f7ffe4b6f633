// The 3MF file of a template build ("3MF" in the editor): one base
// material per part, one mesh object per part with its vertices shared by
// their exact coordinate text, and the parts of one assembly grouped by a
// component object.
import { zipSync } from 'fflate';
import { escapeXml } from '../print/printFiles';

const CORE_NAMESPACE = 'http://schemas.microsoft.com/3dmanufacturing/core/2015/02';
export const DESIGNER = 'Plyform · nguồn được người dùng cấp phép';
const ENCODER = new TextEncoder();

export interface Template3mfPart {
  assembly?: string;
  name: string;
  color: string;
  triangles: ArrayLike<number>;
}

const CONTENT_TYPES =
  '<?xml version="1.0" encoding="UTF-8"?>\n' +
  '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
  '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
  '<Default Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/>' +
  '</Types>';
const RELS =
  '<?xml version="1.0" encoding="UTF-8"?>\n' +
  '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
  '<Relationship Target="/3D/3dmodel.model" Id="rel0" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/>' +
  '</Relationships>';

// A part's colour: the design value named by its key prefix when that is
// a text, else its own colour.
export function partColour(part: Template3mfPart, values: Readonly<Record<string, unknown>>): string {
  const colon = part.name.indexOf(':');
  const value = colon > 0 ? values[part.name.slice(0, colon)] : undefined;
  return typeof value === 'string' ? value : part.color;
}

function meshXml(part: Template3mfPart, id: number, position: number): string {
  const index = new Map<string, number>();
  const vertices: string[] = [];
  const triangles: string[] = [];
  const t = part.triangles;
  for (let i = 0; i < t.length; i += 9) {
    const corner = [0, 3, 6].map((k) => {
      const key = `x="${t[i + k]}" y="${t[i + k + 1]}" z="${t[i + k + 2]}"`;
      let at = index.get(key);
      if (at === undefined) {
        at = vertices.length;
        index.set(key, at);
        vertices.push(`<vertex ${key}/>`);
      }
      return at;
    });
    // lib3mf refuses a triangle with two equal corners.
    if (corner[0] !== corner[1] && corner[1] !== corner[2] && corner[0] !== corner[2]) triangles.push(`<triangle v1="${corner[0]}" v2="${corner[1]}" v3="${corner[2]}"/>`);
  }
  return (
    `<object id="${id}" type="model" name="${escapeXml(part.name)}" pid="1" pindex="${position}">` +
    `<mesh><vertices>${vertices.join('')}</vertices><triangles>${triangles.join('')}</triangles></mesh></object>`
  );
}

export function template3mfModel(parts: readonly Template3mfPart[], title: string, values: Readonly<Record<string, unknown>> = {}): string {
  const bases = parts.map((part) => {
    const colour = partColour(part, values).toUpperCase();
    return `<base name="${escapeXml(part.name)}" displaycolor="${escapeXml(colour)}FF"/>`;
  });
  const objects = parts.map((part, position) => meshXml(part, position + 2, position));
  const groups = new Map<string, number[]>();
  parts.forEach((part, position) => {
    const assembly = part.assembly ?? `part-${position}`;
    groups.set(assembly, [...(groups.get(assembly) ?? []), position]);
  });
  let next = parts.length + 2;
  const items: string[] = [];
  for (const [assembly, members] of groups) {
    if (members.length === 1) {
      items.push(`<item objectid="${members[0] + 2}"/>`);
      continue;
    }
    const id = next++;
    const components = members.map((position) => `<component objectid="${position + 2}"/>`).join('');
    objects.push(`<object id="${id}" type="model" name="${escapeXml(assembly)}"><components>${components}</components></object>`);
    items.push(`<item objectid="${id}"/>`);
  }
  return (
    '<?xml version="1.0" encoding="UTF-8"?>\n' +
    `<model unit="millimeter" xml:lang="vi-VN" xmlns="${CORE_NAMESPACE}">` +
    `<metadata name="Title">${escapeXml(title)}</metadata>` +
    `<metadata name="Designer">${escapeXml(DESIGNER)}</metadata>` +
    `<resources><basematerials id="1">${bases.join('')}</basematerials>${objects.join('')}</resources>` +
    `<build>${items.join('')}</build></model>`
  );
}

// The archive members of the template 3MF, and the archive.
export function template3mfMembers(parts: readonly Template3mfPart[], title: string, values: Readonly<Record<string, unknown>> = {}): Record<string, Uint8Array> {
  return {
    '[Content_Types].xml': ENCODER.encode(CONTENT_TYPES),
    '_rels/.rels': ENCODER.encode(RELS),
    '3D/3dmodel.model': ENCODER.encode(template3mfModel(parts, title, values)),
  };
}

export function writeTemplate3mf(parts: readonly Template3mfPart[], title: string, values: Readonly<Record<string, unknown>> = {}): Uint8Array {
  return zipSync(template3mfMembers(parts, title, values), { level: 5 });
}

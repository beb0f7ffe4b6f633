// Multi-colour projects of our own for the system packs, laid out as the
// slicer saves an unsliced project: each object's parts as mesh objects in
// a model file of its own under 3D/Objects/, the root model's object put
// together from them by path, the settings naming the object by its build
// item and each part by its mesh object, with its name and filament, and
// the project settings listing every filament, made whole for them and
// naming the presets of the printer such a project was saved for.
//
//   projectFiles(objects, { colours, types, settings, application }) -> members
//
// objects: [{ id, file, name, transform, parts: [{ id, name, extruder, mesh,
// transform, settings }] }]: `mesh` is a mesh element's text, `settings`
// more settings text for the part; ids and the file name are the caller's
// (part ids, then the object's id, count up over the project as the slicer
// numbers them).
import { PRINTERS } from '../../geometry/maker/printer_settings.js';
import { completeProjectSettings } from '../../geometry/maker/project_settings.js';

const MODEL_NS = 'http://schemas.microsoft.com/3dmanufacturing/core/2015/02';
const PRODUCTION_NS = 'http://schemas.microsoft.com/3dmanufacturing/production/2015/06';
const BAMBU_NS = 'http://schemas.bambulab.com/package/2021';
const MODEL_TYPE = 'http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel';
export const APPLICATION = 'BambuStudio-02.08.02.61';
const IDENTITY = '1 0 0 0 1 0 0 0 1 0 0 0';
// The printer the projects were saved for and its system presets: the P1S
// of the printer's own project snapshot.
const { printer_model, printer_settings_id, print_settings_id } = PRINTERS.bambu.settings;

const escape = (text) => String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
const meta = (key, value) => `<metadata key="${key}" value="${escape(value)}"/>`;

function modelHead(extra = '') {
  return `<?xml version="1.0" encoding="UTF-8"?>\n<model unit="millimeter" xml:lang="vi-VN" xmlns="${MODEL_NS}" xmlns:BambuStudio="${BAMBU_NS}" xmlns:p="${PRODUCTION_NS}" requiredextensions="p">${extra}`;
}

export function projectFiles(objects, { colours, types = colours.map(() => 'PLA'), settings = {}, application = APPLICATION }) {
  const files = {};
  const rootObjects = [];
  const items = [];
  const objectSettings = [];
  const instances = [];
  for (const object of objects) {
    const path = `/3D/Objects/${object.file}`;
    // The slicer names parts in the settings; the mesh objects carry the
    // names too, for readers that take them from the model.
    const meshes = object.parts.map((part) => `<object id="${part.id}" name="${escape(part.name)}" type="model">${part.mesh}</object>`);
    files[path.slice(1)] = `${modelHead('<metadata name="BambuStudio:3mfVersion">1</metadata>')}<resources>${meshes.join('')}</resources><build/></model>`;
    const components = object.parts.map((part) => `<component p:path="${path}" objectid="${part.id}" transform="${part.transform ?? IDENTITY}"/>`);
    rootObjects.push(`<object id="${object.id}" name="${escape(object.name)}" type="model"><components>${components.join('')}</components></object>`);
    items.push(`<item objectid="${object.id}" transform="${object.transform ?? IDENTITY}" printable="1"/>`);
    const parts = object.parts.map(
      (part) =>
        `<part id="${part.id}" subtype="normal_part">${meta('name', part.name)}${meta('matrix', '1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1')}` +
        `${meta('extruder', part.extruder)}${part.settings ?? ''}</part>`,
    );
    objectSettings.push(`<object id="${object.id}">${meta('name', object.name)}${meta('extruder', object.parts[0].extruder)}${parts.join('')}</object>`);
    instances.push(`<model_instance>${meta('object_id', object.id)}${meta('instance_id', 0)}${meta('identify_id', object.id)}</model_instance>`);
  }
  files['3D/3dmodel.model'] =
    modelHead(`<metadata name="Application">${application}</metadata><metadata name="BambuStudio:3mfVersion">1</metadata>`) +
    `<resources>${rootObjects.join('')}</resources><build>${items.join('')}</build></model>`;
  files['3D/_rels/3dmodel.model.rels'] =
    '<?xml version="1.0" encoding="UTF-8"?>\n<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
    objects.map((object, i) => `<Relationship Target="/3D/Objects/${object.file}" Id="rel-${i + 1}" Type="${MODEL_TYPE}"/>`).join('') +
    '</Relationships>';
  files['Metadata/model_settings.config'] =
    `<?xml version="1.0" encoding="UTF-8"?>\n<config>${objectSettings.join('')}` +
    `<plate>${meta('plater_id', 1)}${meta('plater_name', '')}${meta('locked', 'false')}${instances.join('')}</plate></config>`;
  files['Metadata/project_settings.config'] = JSON.stringify(
    completeProjectSettings({
      ...settings,
      printer_model,
      printer_settings_id,
      print_settings_id,
      filament_colour: colours,
      filament_type: types,
      filament_settings_id: types.map((type) => `Generic ${type}`),
      from: 'project',
      name: 'project_settings',
      version: application.slice(application.indexOf('-') + 1),
    }),
    null,
    2,
  );
  files['[Content_Types].xml'] =
    '<?xml version="1.0" encoding="UTF-8"?>\n<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
    '<Default Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/>' +
    '<Default Extension="png" ContentType="image/png"/><Default Extension="gcode" ContentType="text/x.gcode"/>' +
    '<Default Extension="config" ContentType="text/xml"/><Default Extension="json" ContentType="application/json"/></Types>';
  files['_rels/.rels'] =
    '<?xml version="1.0" encoding="UTF-8"?>\n<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
    `<Relationship Target="/3D/3dmodel.model" Id="rel0" Type="${MODEL_TYPE}"/></Relationships>`;
  return files;
}

// A mesh element whose corners share vertices by position, so that a
// reader sees each part closed: from nine floats per triangle.
export function meshXml(floats) {
  const index = new Map();
  const vertices = [];
  const corners = [];
  for (let i = 0; i < floats.length; i += 3) {
    const key = `x="${floats[i]}" y="${floats[i + 1]}" z="${floats[i + 2]}"`;
    if (!index.has(key)) {
      index.set(key, vertices.length);
      vertices.push(`<vertex ${key}/>`);
    }
    corners.push(index.get(key));
  }
  const triangles = [];
  for (let t = 0; t < corners.length; t += 3) triangles.push(`<triangle v1="${corners[t]}" v2="${corners[t + 1]}" v3="${corners[t + 2]}"/>`);
  return `<mesh><vertices>${vertices.join('')}</vertices><triangles>${triangles.join('')}</triangles></mesh>`;
}

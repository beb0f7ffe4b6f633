// Templates on a studio page. A chosen template opens as a new design
// through the page's open event, which the checkpoint takes; its document is
// what "Khôi phục mặc định" gives back while that design is open. The fields
// of a design's template write into it by path, and the console names the
// template's settings by the template's own labels.
import { useRef } from 'react';
import { OPEN_DESIGN_EVENT, type OpenDesignDetail } from '../../designs/useDesignCheckpoint';
import type { TemplateConfig } from '../../template/templateConfig';
import { setValue } from '../../template/templatePath';
import type { InspectorConfiguration } from '../ComponentInspector';
import type { StudioDocument } from './studioDocument';
import type { OptionsRef, StudioDesign } from './studioTypes';

// The change key of a template field's edit: texts and values are grouped
// by the field's path.
export function templateChangeKey(path: string, value: unknown): string {
  return `${typeof value === 'string' ? 'text:' : 'value:'}${path}`;
}

export function useStudioTemplates<D extends StudioDesign, P, X>(optionsNow: OptionsRef<D, P, X>, document: StudioDocument<D>) {
  const { doc, change } = document;
  const baseline = useRef<{ id: string; value: unknown } | null>(null);

  const applyTemplate = (copy: Record<string, unknown>) => {
    baseline.current = { id: String(copy.id), value: structuredClone(copy) };
    const detail: OpenDesignDetail = { kind: optionsNow.current.kind, document: copy };
    window.dispatchEvent(new CustomEvent(OPEN_DESIGN_EVENT, { detail }));
  };

  const templateConfig = (doc as { templateConfig?: TemplateConfig }).templateConfig;
  const configuration: InspectorConfiguration | undefined = templateConfig
    ? { schema: templateConfig, document: doc, onChange: (path, value) => change((d) => setValue(d, path, value), templateChangeKey(path, value)) }
    : undefined;

  const templateLabels: Record<string, string> | undefined = templateConfig
    ? Object.fromEntries(templateConfig.groups.flatMap((group) => group.fields.map((field) => [field.path.split('.').pop()!, field.label])))
    : undefined;

  const templateBaseline = (): D | null => (baseline.current && baseline.current.id === doc.id ? (baseline.current.value as D) : null);
  // The design stops being the template's (another product, a profile).
  const forgetTemplate = () => {
    baseline.current = null;
  };

  return { applyTemplate, configuration, templateLabels, templateBaseline, forgetTemplate };
}

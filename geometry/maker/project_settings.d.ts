// Types of project_settings.js for the studio page, which imports it as it is.
export const EXTRUDER_VARIANT: string;
export function flushVolumesMatrix(matrix: unknown, n: number): string[];
export function completeProjectSettings(settings: Record<string, unknown>, options?: { variants?: readonly string[] }): Record<string, unknown>;

// The experience policy: which apps the page shows (or marks as being
// updated), which character products may be built and which system
// templates each gallery offers. The page starts from the stored copy or
// the built-in default and refreshes from a small JSON file on the
// publisher's service host; every view reads it through one shared store.
import { useSyncExternalStore } from 'react';
import { SERVICE_BASE_URL } from '../config';

export type ApplicationState = 'enabled' | 'updating' | 'hidden';
export type CharacterProduct = 'keycap' | 'charm' | 'timetable';

export interface TemplateRule {
  ids?: string[];
  limit?: number;
  [member: string]: unknown;
}

export interface ExperiencePolicy {
  schemaVersion: 1;
  revision: number;
  applications: Record<string, ApplicationState>;
  products: CharacterProduct[];
  templates: Record<string, TemplateRule>;
  [member: string]: unknown;
}

export const POLICY_INVALID = 'Cấu hình trải nghiệm không hợp lệ';
export const TEMPLATE_LIMIT_INVALID = 'Giới hạn mẫu không hợp lệ';
export const POLICY_STORAGE_KEY = 'brelvo-experience-policy-v1';
export const POLICY_PATH = '/template-libraries/experience.json';
export const POLICY_TIMEOUT_MS = 5_000;
export const POLICY_MAX_CHARS = 65_536;

const STATES = new Set<unknown>(['enabled', 'updating', 'hidden']);
const PRODUCTS = new Set<unknown>(['keycap', 'charm', 'timetable']);

function firstSystemTemplates(app: string): string[] {
  return [0, 1, 2, 3].map((i) => `system:${app}:${i}`);
}

export function defaultPolicy(): ExperiencePolicy {
  return {
    schemaVersion: 1,
    revision: 1,
    applications: { maker: 'enabled', production: 'enabled', manufacturing: 'enabled', settings: 'enabled' },
    products: ['keycap'],
    templates: {
      maker: { ids: firstSystemTemplates('maker') },
      text: { ids: firstSystemTemplates('text') },
      keycap: { ids: firstSystemTemplates('keycap') },
    },
  };
}

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// Checks a policy value and answers an independent deep copy of it.
export function validatePolicy(value: unknown): ExperiencePolicy {
  const invalid = () => new Error(POLICY_INVALID);
  if (!isObject(value) || value.schemaVersion !== 1) throw invalid();
  const { revision, applications, products, templates } = value;
  if (typeof revision !== 'number' || !Number.isSafeInteger(revision) || revision < 0) throw invalid();
  if (!isObject(applications) || !Object.values(applications).every((s) => STATES.has(s))) throw invalid();
  if (applications.settings !== 'enabled') throw invalid();
  if (!Array.isArray(products) || !products.every((p) => PRODUCTS.has(p))) throw invalid();
  if (!isObject(templates)) throw invalid();
  for (const rule of Object.values(templates)) {
    if (!isObject(rule)) throw new Error(TEMPLATE_LIMIT_INVALID);
    if (rule.ids !== undefined && !(Array.isArray(rule.ids) && rule.ids.every((id) => typeof id === 'string'))) {
      throw new Error(TEMPLATE_LIMIT_INVALID);
    }
    const limit = rule.limit;
    if (limit !== undefined && !(typeof limit === 'number' && Number.isInteger(limit) && limit >= 0 && limit <= 1000)) {
      throw new Error(TEMPLATE_LIMIT_INVALID);
    }
  }
  return structuredClone(value) as ExperiencePolicy;
}

export function applicationState(section: string, policy: ExperiencePolicy = currentPolicy()): ApplicationState {
  if (section === 'home') return 'enabled';
  const state = Object.hasOwn(policy.applications, section) ? policy.applications[section] : undefined;
  return state ?? 'hidden';
}

export function productAllowed(product: CharacterProduct, policy: ExperiencePolicy = currentPolicy()): boolean {
  const host = product === 'timetable' ? 'timetable' : 'manufacturing';
  return policy.products.includes(product) && applicationState(host, policy) === 'enabled';
}

export function filterTemplates<T extends { id: string }>(
  templates: readonly T[],
  gallery: string,
  policy: ExperiencePolicy = currentPolicy(),
): T[] {
  const rule = Object.hasOwn(policy.templates, gallery) ? policy.templates[gallery] : undefined;
  if (!rule) return [...templates];
  let kept = [...templates];
  if (rule.ids) {
    const ids = new Set(rule.ids);
    kept = kept.filter((t) => ids.has(t.id));
  }
  if (rule.limit !== undefined) kept = kept.slice(0, rule.limit);
  return kept;
}

export interface PolicyStoreDeps {
  fetch: typeof fetch;
  storage: () => Storage | undefined;
  serviceBase: string;
}

// One shared store of the policy in force, with its subscribers and the
// single refresh that may be running.
export class PolicyStore {
  private policy: ExperiencePolicy;
  private readonly listeners = new Set<() => void>();
  private pending: Promise<void> | null = null;

  constructor(private readonly deps: PolicyStoreDeps) {
    this.policy = this.readStored() ?? defaultPolicy();
  }

  current = (): ExperiencePolicy => this.policy;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  // Fetches a newer policy; every failure is silent and keeps the policy in force.
  refresh = (): Promise<void> => {
    if (!this.pending) {
      this.pending = this.download().finally(() => {
        this.pending = null;
      });
    }
    return this.pending;
  };

  // Accepts a checked policy unless its revision is lower than the one in force.
  accept(candidate: unknown): boolean {
    const policy = validatePolicy(candidate);
    if (policy.revision < this.policy.revision) return false;
    this.policy = policy;
    try {
      this.deps.storage()?.setItem(POLICY_STORAGE_KEY, JSON.stringify(policy));
    } catch {
      // A full or missing storage only loses the copy for the next start.
    }
    for (const listener of [...this.listeners]) listener();
    return true;
  }

  private readStored(): ExperiencePolicy | null {
    try {
      const text = this.deps.storage()?.getItem(POLICY_STORAGE_KEY);
      return text == null ? null : validatePolicy(JSON.parse(text));
    } catch {
      return null;
    }
  }

  private async download(): Promise<void> {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), POLICY_TIMEOUT_MS);
    try {
      const response = await this.deps.fetch(this.deps.serviceBase + POLICY_PATH, {
        cache: 'no-store',
        credentials: 'omit',
        signal: abort.signal,
      });
      if (!response.ok) return;
      const text = await readTextCapped(response, POLICY_MAX_CHARS);
      if (text === null) return;
      this.accept(JSON.parse(text));
    } catch {
      // Network, time-out, JSON and validation failures keep the policy in force.
    } finally {
      clearTimeout(timer);
    }
  }
}

// Reads a reply body as text, stopping (and cancelling the download) as soon
// as it grows beyond `maxChars`, so an oversized reply is never held whole.
export async function readTextCapped(response: Response, maxChars: number): Promise<string | null> {
  if (!response.body) {
    const whole = await response.text();
    return whole.length > maxChars ? null : whole;
  }
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let text = '';
  for (;;) {
    const { done, value } = await reader.read();
    text += decoder.decode(value, { stream: !done });
    if (text.length > maxChars) {
      await reader.cancel().catch(() => undefined);
      return null;
    }
    if (done) return text;
  }
}

function browserStorage(): Storage | undefined {
  try {
    return typeof localStorage === 'undefined' ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

export const policyStore = new PolicyStore({
  fetch: (input, init) => fetch(input, init),
  storage: browserStorage,
  serviceBase: SERVICE_BASE_URL,
});

export function currentPolicy(): ExperiencePolicy {
  return policyStore.current();
}

export function refreshPolicy(): Promise<void> {
  return policyStore.refresh();
}

export function useExperiencePolicy(): ExperiencePolicy {
  return useSyncExternalStore(policyStore.subscribe, policyStore.current, policyStore.current);
}


import { describe, expect, it, vi } from 'vitest';
import {
  POLICY_INVALID,
  POLICY_STORAGE_KEY,
  PolicyStore,
  TEMPLATE_LIMIT_INVALID,
  applicationState,
  defaultPolicy,
  filterTemplates,
  productAllowed,
  validatePolicy,
  type ExperiencePolicy,
} from './experience';

const policy = (over: Record<string, unknown> = {}) => ({ ...defaultPolicy(), ...over });

function memoryStorage(initial: Record<string, string> = {}): Storage {
  const data = new Map(Object.entries(initial));
  return {
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
    removeItem: (k: string) => void data.delete(k),
    clear: () => data.clear(),
    key: (i: number) => [...data.keys()][i] ?? null,
    get length() {
      return data.size;
    },
  };
}

function store(fetcher: typeof fetch, storage: Storage | undefined = memoryStorage()) {
  return new PolicyStore({ fetch: fetcher, storage: () => storage, serviceBase: 'https://dich-vu.example' });
}

const serve = (body: string, status = 200) => vi.fn(async () => new Response(body, { status }));

describe('policy validation', () => {
  it.each<[string, unknown, string]>([
    ['not an object', [], POLICY_INVALID],
    ['schema version 2', policy({ schemaVersion: 2 }), POLICY_INVALID],
    ['a negative revision', policy({ revision: -1 }), POLICY_INVALID],
    ['a fractional revision', policy({ revision: 1.5 }), POLICY_INVALID],
    ['a revision past 2^53 - 1', policy({ revision: 2 ** 53 }), POLICY_INVALID],
    ['applications as a list', policy({ applications: [] }), POLICY_INVALID],
    ['an unknown state', policy({ applications: { settings: 'enabled', maker: 'off' } }), POLICY_INVALID],
    ['hidden settings', policy({ applications: { settings: 'hidden', maker: 'enabled' } }), POLICY_INVALID],
    ['settings not listed', policy({ applications: { maker: 'enabled' } }), POLICY_INVALID],
    ['an unknown product', policy({ products: ['keycap', 'mug'] }), POLICY_INVALID],
    ['templates as a list', policy({ templates: [] }), POLICY_INVALID],
    ['a rule that is not an object', policy({ templates: { maker: 3 } }), TEMPLATE_LIMIT_INVALID],
    ['ids that are not texts', policy({ templates: { maker: { ids: [1] } } }), TEMPLATE_LIMIT_INVALID],
    ['a limit of 1001', policy({ templates: { maker: { limit: 1001 } } }), TEMPLATE_LIMIT_INVALID],
    ['a limit of 2.5', policy({ templates: { maker: { limit: 2.5 } } }), TEMPLATE_LIMIT_INVALID],
  ])('refuses %s', (_label, value, message) => {
    expect(() => validatePolicy(value)).toThrow(message);
  });

  it('accepts the largest revision, limits 0 and 1000 and keeps other members, as a deep copy', () => {
    const value = policy({ revision: 2 ** 53 - 1, templates: { a: { limit: 0 }, b: { limit: 1000, ids: [] } }, note: { x: 1 } });
    const accepted = validatePolicy(value);
    expect(accepted).toEqual(value);
    (value.note as { x: number }).x = 2;
    expect(accepted.note).toEqual({ x: 1 });
  });
});

describe('policy rules', () => {
  const p = (applications: Record<string, string>, products: string[] = ['keycap']) =>
    validatePolicy(policy({ applications: { settings: 'enabled', ...applications }, products }));

  it('treats unlisted sections as hidden and home as enabled', () => {
    const d = defaultPolicy();
    expect(applicationState('home', d)).toBe('enabled');
    expect(applicationState('quote', d)).toBe('hidden');
    expect(applicationState('toString', d)).toBe('hidden');
    expect(applicationState('maker', p({ maker: 'updating' }))).toBe('updating');
  });

  it('allows a product only when listed and its host section is enabled', () => {
    expect(productAllowed('charm', p({ manufacturing: 'updating' }, ['charm']))).toBe(false);
    expect(productAllowed('charm', p({ manufacturing: 'enabled' }, ['charm']))).toBe(true);
    expect(productAllowed('keycap', p({ manufacturing: 'enabled' }, ['charm']))).toBe(false);
    expect(productAllowed('timetable', p({ manufacturing: 'enabled' }, ['timetable']))).toBe(false);
    expect(productAllowed('timetable', p({ timetable: 'enabled' }, ['timetable']))).toBe(true);
  });

  it('narrows a gallery by ids in the list order, then by limit', () => {
    const list = [{ id: 'system:maker:0' }, { id: 'system:maker:1' }, { id: 'system:maker:2' }];
    const rules = (templates: unknown) => validatePolicy(policy({ templates }));
    const byIds = rules({ maker: { ids: ['system:maker:2', 'system:maker:0'], limit: 1 } });
    expect(filterTemplates(list, 'maker', byIds)).toEqual([{ id: 'system:maker:0' }]);
    expect(filterTemplates(list, 'maker', rules({ maker: { limit: 0 } }))).toEqual([]);
    expect(filterTemplates(list, 'text', byIds)).toEqual(list);
  });
});

describe('policy store', () => {
  it('starts from a valid stored copy and ignores a broken one', () => {
    const stored = policy({ revision: 7 });
    const fetcher = serve('');
    expect(store(fetcher, memoryStorage({ [POLICY_STORAGE_KEY]: JSON.stringify(stored) })).current().revision).toBe(7);
    expect(store(fetcher, memoryStorage({ [POLICY_STORAGE_KEY]: '{' })).current()).toEqual(defaultPolicy());
    const hidden = policy({ applications: { settings: 'hidden' } });
    expect(store(fetcher, memoryStorage({ [POLICY_STORAGE_KEY]: JSON.stringify(hidden) })).current()).toEqual(defaultPolicy());
    expect(store(fetcher, undefined).current()).toEqual(defaultPolicy());
  });

  it('accepts an equal revision, drops a lower one, stores and notifies', async () => {
    const storage = memoryStorage();
    const body = { value: '' };
    const s = store(vi.fn(async () => new Response(body.value)), storage);
    const seen: number[] = [];
    s.subscribe(() => seen.push(s.current().revision));

    body.value = JSON.stringify(policy({ revision: 0, applications: { settings: 'enabled', quote: 'enabled' } }));
    await s.refresh();
    expect(applicationState('quote', s.current())).toBe('hidden');

    body.value = JSON.stringify(policy({ revision: 1, applications: { settings: 'enabled', quote: 'enabled' } }));
    await s.refresh();
    expect(applicationState('quote', s.current())).toBe('enabled');
    expect(seen).toEqual([1]);
    expect(JSON.parse(storage.getItem(POLICY_STORAGE_KEY)!)).toEqual(s.current());
  });

  it('asks without caching or credentials, and runs one download at a time', async () => {
    let release: (r: Response) => void = () => {};
    const fetcher = vi.fn(() => new Promise<Response>((resolve) => (release = resolve)));
    const s = store(fetcher as unknown as typeof fetch);
    const first = s.refresh();
    const second = s.refresh();
    expect(fetcher).toHaveBeenCalledTimes(1);
    const [url, init] = fetcher.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('https://dich-vu.example/template-libraries/experience.json');
    expect(init).toMatchObject({ cache: 'no-store', credentials: 'omit' });
    expect(init.signal).toBeInstanceOf(AbortSignal);
    release(new Response(JSON.stringify(policy({ revision: 3 }))));
    await Promise.all([first, second]);
    expect(s.current().revision).toBe(3);
    s.refresh();
    expect(fetcher).toHaveBeenCalledTimes(2);
  });

  it('gives up after 5,000 ms', async () => {
    vi.useFakeTimers();
    try {
      const fetcher = vi.fn(
        (_u: string, init: RequestInit) =>
          new Promise<Response>((_resolve, reject) => init.signal!.addEventListener('abort', () => reject(new Error('aborted')))),
      );
      const s = store(fetcher as unknown as typeof fetch);
      const done = s.refresh();
      await vi.advanceTimersByTimeAsync(4_999);
      expect((fetcher.mock.calls[0][1] as RequestInit).signal!.aborted).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      await done;
      expect(s.current()).toEqual(defaultPolicy());
    } finally {
      vi.useRealTimers();
    }
  });

  it.each<[string, () => typeof fetch]>([
    ['a failed status', () => serve(JSON.stringify(policy({ revision: 5 })), 500)],
    ['bad JSON', () => serve('{"schemaVersion":')],
    ['an invalid policy', () => serve(JSON.stringify(policy({ revision: 5, products: 'keycap' })))],
    ['a network failure', () => vi.fn(async () => Promise.reject(new TypeError('offline')))],
  ])('keeps the policy in force on %s', async (_label, fetcher) => {
    const s = store(fetcher());
    await expect(s.refresh()).resolves.toBeUndefined();
    expect(s.current()).toEqual(defaultPolicy());
  });

  it('drops a reply of 65,537 characters without parsing, takes one of 65,536', async () => {
    const sized = (length: number) => {
      const base = JSON.stringify(policy({ revision: 9, pad: '' }));
      return base.replace('"pad":""', `"pad":"${'x'.repeat(length - base.length)}"`);
    };
    const parse = vi.spyOn(JSON, 'parse');
    const long = store(serve(sized(65_537)));
    await long.refresh();
    expect(long.current().revision).toBe(1);
    expect(parse).not.toHaveBeenCalled();
    parse.mockRestore();
    const fits = store(serve(sized(65_536)));
    await fits.refresh();
    expect(fits.current().revision).toBe(9);
  });

  it('keeps a policy whose storage fails', async () => {
    const broken = { ...memoryStorage(), setItem: () => { throw new Error('full'); } } as Storage;
    const s = store(serve(JSON.stringify(policy({ revision: 2 }))), broken);
    await s.refresh();
    expect((s.current() as ExperiencePolicy).revision).toBe(2);
  });
});

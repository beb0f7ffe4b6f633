// The home page: what to make today, with a search over every shown app.
// Until the first policy is known at a first start, it says it is loading
// rather than list the few default apps that are about to change.
import { useState } from 'react';
import { usePolicySettled, type ExperiencePolicy } from '../policy/experience';
import { AppGrid } from './AppGrid';
import { shownApps } from './appGrid';
import type { Section } from './registry';

export const LAUNCHER_LOADING = 'Đang tải danh sách ứng dụng…';

export function Launcher({ policy, onSelect }: { policy: ExperiencePolicy; onSelect: (s: Section) => void }) {
  const [search, setSearch] = useState('');
  const settled = usePolicySettled();
  const intro = (
    <>
      <p className="eyebrow">KHÔNG GIAN CỦA BẠN</p>
      <h1>Hôm nay, bạn muốn tạo gì?</h1>
      <p className="launcher-lead">Mở một ứng dụng và bắt đầu ý tưởng tiếp theo.</p>
    </>
  );
  if (!settled) {
    return (
      <section className="launcher" data-state="loading" aria-busy="true">
        {intro}
        <p className="launcher-loading" role="status">
          {LAUNCHER_LOADING}
        </p>
      </section>
    );
  }
  return (
    <section className="launcher" data-state="ready">
      {intro}
      <input
        className="app-search"
        type="search"
        aria-label="Tìm ứng dụng"
        placeholder="Tìm ứng dụng…"
        value={search}
        onChange={(event) => setSearch(event.target.value)}
      />
      <div className="launcher-heading">
        <h2>Tất cả ứng dụng</h2>
        <span className="app-count">{`${shownApps(policy).length} ứng dụng`}</span>
      </div>
      <AppGrid policy={policy} search={search} onSelect={onSelect} />
    </section>
  );
}

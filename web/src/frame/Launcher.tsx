// The home page: what to make today, with a search over every shown app.
// It lists the apps of the policy in force from the first frame: at a first
// start the default policy's, until a downloaded one takes its place.
import { useState } from 'react';
import type { ExperiencePolicy } from '../policy/experience';
import { AppGrid } from './AppGrid';
import { shownApps } from './appGrid';
import type { Section } from './registry';

export function Launcher({ policy, onSelect }: { policy: ExperiencePolicy; onSelect: (s: Section) => void }) {
  const [search, setSearch] = useState('');
  return (
    <section className="launcher">
      <p className="eyebrow">KHÔNG GIAN CỦA BẠN</p>
      <h1>Hôm nay, bạn muốn tạo gì?</h1>
      <p className="launcher-lead">Mở một ứng dụng và bắt đầu ý tưởng tiếp theo.</p>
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

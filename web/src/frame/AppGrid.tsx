// The tiles of the launcher and the switcher.
import type { ExperiencePolicy } from '../policy/experience';
import { searchApps, shownApps } from './appGrid';
import type { Section } from './registry';

export function AppGrid({ policy, search, onSelect }: { policy: ExperiencePolicy; search: string; onSelect: (s: Section) => void }) {
  const tiles = searchApps(shownApps(policy), search);
  if (tiles.length === 0) return <p className="app-grid-empty">Không tìm thấy ứng dụng. Thử tên khác.</p>;
  return (
    <div className="app-grid">
      {tiles.map(({ entry, state }) => {
        const Icon = entry.icon;
        const updating = state === 'updating';
        return (
          <button
            key={entry.id}
            type="button"
            className="app-tile"
            data-app={entry.id}
            disabled={updating}
            onClick={() => onSelect(entry.id)}
          >
            <span className="app-tile-icon" style={{ color: entry.color }}>
              <Icon size={32} aria-hidden="true" />
            </span>
            <span className="app-tile-name">{entry.name}</span>
            <span className="app-tile-description">{updating ? 'Đang cập nhật' : entry.description}</span>
          </button>
        );
      })}
    </div>
  );
}

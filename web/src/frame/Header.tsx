// The header: brand, section title, connection pill and the main buttons.
import { CircleHelp, House, LayoutGrid, Moon, Settings, Sun } from 'lucide-react';
import type { RefObject } from 'react';
import type { ExperiencePolicy } from '../policy/experience';
import { useServiceContext } from '../settings/ServiceContext';
import { sectionTitle } from './appGrid';
import type { Section } from './registry';

export const BRAND_LABEL = 'Brelvo — về trang chủ';

export interface HeaderProps {
  section: Section;
  policy: ExperiencePolicy;
  dark: boolean;
  appsButton: RefObject<HTMLButtonElement | null>;
  onHome: () => void;
  onApps: () => void;
  onSettings: () => void;
  onHelp: () => void;
  onTheme: () => void;
}

export function Header({ section, policy, dark, appsButton, onHome, onApps, onSettings, onHelp, onTheme }: HeaderProps) {
  const { connection } = useServiceContext();
  const themeLabel = dark ? 'Dùng giao diện sáng' : 'Dùng giao diện tối';
  return (
    <header className="app-header">
      {/* The button is named by the brand and where it goes. The publisher's
          small line under the name is drawn beside the button, not in it, so
          it is no part of the name (and the name holds all the button shows). */}
      <div className="brand">
        <button type="button" className="brand-home" aria-label={BRAND_LABEL} onClick={onHome}>
          <img src="./brand/brelvo-logo.svg" alt="" width={34} height={34} />
          <span className="brand-name">Brelvo</span>
        </button>
        <small>morvane</small>
      </div>
      <h1 className="section-title">{sectionTitle(section, policy)}</h1>
      <span className={connection ? 'connection-pill connected' : 'connection-pill'}>
        {connection ? 'Đã kết nối' : 'Dữ liệu trên máy'}
      </span>
      <nav className="header-actions">
        <button type="button" aria-current={section === 'home' ? 'page' : undefined} onClick={onHome}>
          <House size={16} aria-hidden="true" /> Trang chủ
        </button>
        <button type="button" ref={appsButton} onClick={onApps}>
          <LayoutGrid size={16} aria-hidden="true" /> Ứng dụng
        </button>
        <button type="button" onClick={onSettings}>
          <Settings size={16} aria-hidden="true" /> Cài đặt
        </button>
        <button type="button" className="icon-button" aria-label="Hỗ trợ người mới" title="Hỗ trợ người mới" onClick={onHelp}>
          <CircleHelp size={18} aria-hidden="true" />
        </button>
        <button type="button" className="icon-button" aria-label={themeLabel} title={themeLabel} onClick={onTheme}>
          {dark ? <Sun size={18} aria-hidden="true" /> : <Moon size={18} aria-hidden="true" />}
        </button>
      </nav>
    </header>
  );
}

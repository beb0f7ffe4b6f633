// The settings page "Cài đặt": the connection tab (token, remember, connect,
// disconnect, forget), the appearance tab (light or dark) and the updates
// tab (the product block and the update panel).
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { PUBLISHER_WEBSITE } from '../config';
import { invokeCommand, isDesktopHost } from '../native/bridge';
import { ConnectionActions, CONNECT_FAILED } from './connection';
import { useServiceContext } from './ServiceContext';
import { UpdatePanel } from './UpdatePanel';

const TABS = [
  { id: 'connection', label: 'Kết nối' },
  { id: 'appearance', label: 'Giao diện' },
  { id: 'updates', label: 'Cập nhật' },
] as const;
type TabId = (typeof TABS)[number]['id'];

export interface SettingsPageProps {
  active: boolean;
  connectionRequests: number;
  onUpdateFound: (version: string) => void;
  dark: boolean;
  onDarkChange: (dark: boolean) => void;
}

// The tab that a key on the tab list selects (wrapping), or null.
export function tabAfterKey(current: number, key: string, count: number): number | null {
  if (key === 'ArrowDown' || key === 'ArrowRight') return (current + 1) % count;
  if (key === 'ArrowUp' || key === 'ArrowLeft') return (current - 1 + count) % count;
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  return null;
}

function usePageVisible(): boolean {
  const [visible, setVisible] = useState(() => typeof document === 'undefined' || document.visibilityState !== 'hidden');
  useEffect(() => {
    const update = () => setVisible(document.visibilityState !== 'hidden');
    document.addEventListener('visibilitychange', update);
    return () => document.removeEventListener('visibilitychange', update);
  }, []);
  return visible;
}

export function SettingsPage({ active, connectionRequests, onUpdateFound, dark, onDarkChange }: SettingsPageProps) {
  const desktop = isDesktopHost();
  const { service, setService, storedFailure } = useServiceContext();
  const [tab, setTab] = useState<TabId>('connection');
  const [token, setToken] = useState('');
  const [remember, setRemember] = useState(true);
  const [shown, setShown] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [siteError, setSiteError] = useState('');
  const visible = usePageVisible();
  const tabRefs = useRef<Array<HTMLButtonElement | null>>([]);

  const actions = useMemo(
    () => new ConnectionActions({ desktop, invoke: (name, args) => invokeCommand(name, args), hold: setService }),
    [desktop, setService],
  );

  // The field follows the held service; the token hides again whenever the
  // service, the page's visibility or the tab changes, and when the user
  // leaves the settings for another section (the page stays mounted).
  useEffect(() => setToken(service ? service.connection.token : ''), [service]);
  useEffect(() => setShown(false), [service, visible, tab, active]);
  useEffect(() => {
    if (connectionRequests > 0) setTab('connection');
  }, [connectionRequests]);

  const trimmed = token.trim();
  const saveBarText = busy
    ? 'Đang kiểm tra kết nối…'
    : trimmed !== '' && trimmed !== (service?.connection.token ?? '')
      ? 'Token mới chưa được kết nối'
      : 'Thiết lập kết nối dùng chung';

  const connect = async () => {
    setBusy(true);
    setError('');
    const result = await actions.connect(token, remember);
    if ('stale' in result) return;
    setBusy(false);
    if (result.ok) setShown(false);
    else setError(result.error || CONNECT_FAILED);
  };

  const disconnect = () => {
    actions.disconnect();
    setBusy(false);
    setToken('');
    setError('');
  };

  const forget = async () => {
    setBusy(false);
    const result = await actions.forget();
    if ('stale' in result) return;
    if (result.ok) {
      setToken('');
      setError('');
    } else setError(result.error);
  };

  const openWebsite = async () => {
    setSiteError('');
    try {
      await invokeCommand('open_publisher_website');
    } catch {
      setSiteError('Không mở được website.');
    }
  };

  const onTabKey = (event: KeyboardEvent, index: number) => {
    const next = tabAfterKey(index, event.key, TABS.length);
    if (next === null) return;
    event.preventDefault();
    setTab(TABS[next].id);
    tabRefs.current[next]?.focus();
  };

  return (
    <section className="settings-page" data-active={active}>
      <p className="eyebrow">THIẾT LẬP KHÔNG GIAN</p>
      <h2>Cài đặt</h2>
      <p>Quản lý kết nối và tài nguyên của Brelvo.</p>
      <div className="settings-layout">
        <div role="tablist" aria-label="Nhóm cài đặt" aria-orientation="vertical" className="settings-tabs">
          {TABS.map((t, index) => (
            <button
              key={t.id}
              ref={(element) => {
                tabRefs.current[index] = element;
              }}
              type="button"
              role="tab"
              id={`settings-tab-${t.id}`}
              aria-controls={`settings-panel-${t.id}`}
              aria-selected={tab === t.id}
              tabIndex={tab === t.id ? 0 : -1}
              onClick={() => setTab(t.id)}
              onKeyDown={(event) => onTabKey(event, index)}
            >
              {t.label}
            </button>
          ))}
        </div>

        <div
          role="tabpanel"
          id="settings-panel-connection"
          aria-labelledby="settings-tab-connection"
          hidden={tab !== 'connection'}
          className="settings-panel"
        >
          <h3>Kết nối service</h3>
          <p>Nhập token do morvane cung cấp để kết nối. Kết nối dùng chung cho các xưởng.</p>
          <p className={service ? 'connection-state connected' : 'connection-state'} data-testid="connection-state">
            {service ? 'Đã kết nối' : 'Chưa kết nối · vẫn có thể thiết kế và lưu offline'}
          </p>
          {!service && storedFailure && (
            <p role="alert" className="settings-error" data-testid="stored-connection-failure">
              {storedFailure}
            </p>
          )}
          <label htmlFor="settings-token">Access token</label>
          <div className="token-row">
            <input
              id="settings-token"
              type={shown ? 'text' : 'password'}
              autoComplete="off"
              spellCheck={false}
              value={token}
              onChange={(event) => {
                setToken(event.target.value);
                setError('');
              }}
            />
            <button type="button" aria-label={shown ? 'Ẩn khóa truy cập' : 'Hiện khóa truy cập'} onClick={() => setShown((s) => !s)}>
              {shown ? 'Ẩn' : 'Hiện'}
            </button>
          </div>
          {desktop && (
            <label className="check-row">
              <input type="checkbox" checked={remember} onChange={(event) => setRemember(event.target.checked)} />
              Nhớ kết nối trên máy và tự kết nối khi mở ứng dụng
            </label>
          )}
          {error && (
            <p role="alert" className="settings-error">
              {error}
            </p>
          )}
          <div className="save-bar">
            <span>{saveBarText}</span>
            <button type="button" onClick={() => void connect()} disabled={busy || trimmed === ''}>
              {busy ? 'Đang kết nối…' : 'Kết nối service'}
            </button>
            <button type="button" onClick={disconnect} disabled={!service && !busy}>
              Ngắt kết nối
            </button>
            {desktop && (
              <button type="button" onClick={() => void forget()}>
                Quên kết nối đã lưu
              </button>
            )}
          </div>
          <p className="settings-note">
            Token không lưu trong thiết kế hoặc bộ nhớ trình duyệt. Địa chỉ máy chủ được cấu hình sẵn bởi morvane.
          </p>
        </div>

        <div
          role="tabpanel"
          id="settings-panel-appearance"
          aria-labelledby="settings-tab-appearance"
          hidden={tab !== 'appearance'}
          className="settings-panel"
        >
          <h3>Giao diện &amp; thao tác</h3>
          <label htmlFor="settings-theme">Chế độ giao diện</label>
          <select id="settings-theme" value={dark ? 'dark' : 'light'} onChange={(event) => onDarkChange(event.target.value === 'dark')}>
            <option value="light">Sáng</option>
            <option value="dark">Tối</option>
          </select>
          <p>Thay đổi được áp dụng ngay cho toàn bộ không gian làm việc.</p>
          <h4>Thao tác với mô hình 3D</h4>
          <p>Kéo để xoay · Chuột phải để di chuyển · Cuộn hoặc pinch để thu phóng.</p>
          <p>Nhấp đúp để vừa khung. Dùng thanh điều khiển để chọn góc nhìn, bật lưới hoặc mở rộng.</p>
          <p className="settings-note">Thông số thiết kế tự cập nhật bản xem trước theo cơ chế của từng xưởng.</p>
        </div>

        <div
          role="tabpanel"
          id="settings-panel-updates"
          aria-labelledby="settings-tab-updates"
          hidden={tab !== 'updates'}
          className="settings-panel"
        >
          <div className="product-block">
            <img src="./brand/brelvo-logo.svg" width={48} height={48} alt="Biểu tượng Brelvo" />
            <div>
              <p className="product-name">Brelvo</p>
              <p>Nhà phát hành: morvane</p>
              <a
                href={PUBLISHER_WEBSITE}
                target="_blank"
                rel="noopener noreferrer"
                onClick={(event) => {
                  if (!desktop) return;
                  event.preventDefault();
                  void openWebsite();
                }}
              >
                Website của morvane
              </a>
              {siteError && <p role="alert">{siteError}</p>}
            </div>
          </div>
          <UpdatePanel onScreen={active && tab === 'updates'} onUpdateFound={onUpdateFound} />
        </div>
      </div>
    </section>
  );
}


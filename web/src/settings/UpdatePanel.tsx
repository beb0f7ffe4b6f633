// The update panel "Cập nhật phần mềm": the program version, a check at
// mount and on demand (one check or install at a time), the found update's
// notes with the consent box, and the install dialog with its progress.
import { useCallback, useEffect, useRef, useState } from 'react';
import { isDesktopHost } from '../native/bridge';
import {
  checkForUpdate,
  downloadAndInstall,
  programVersion,
  progressStatus,
  releaseUpdate,
  restartProgram,
  type FoundUpdate,
} from './updater';

export const CHECK_FAILED = 'Không kiểm tra được cập nhật. Kiểm tra kết nối mạng rồi thử lại.';
export const INSTALL_FAILED = 'Không hoàn tất cập nhật. Gói tải phải có chữ ký hợp lệ; bạn có thể kiểm tra và thử lại.';

export function UpdatePanel({ onScreen, onUpdateFound }: { onScreen: boolean; onUpdateFound: (version: string) => void }) {
  const desktop = isDesktopHost();
  const [version, setVersion] = useState<string | null>(null);
  const [update, setUpdate] = useState<FoundUpdate | null>(null);
  const [busy, setBusy] = useState(false);
  const [consent, setConsent] = useState(false);
  const [status, setStatus] = useState('');
  const [error, setError] = useState('');
  const [installing, setInstalling] = useState(false);
  const running = useRef(false);
  const mounted = useRef(true);
  const held = useRef<FoundUpdate | null>(null);
  const dialog = useRef<HTMLDivElement>(null);

  const check = useCallback(async () => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setError('');
    // The released update is no longer offered anywhere: the header's banner
    // goes with it, so a failed re-check never leaves it offering a stale one.
    if (held.current) {
      void releaseUpdate(held.current);
      held.current = null;
      setUpdate(null);
      onUpdateFound('');
    }
    setStatus('Đang kiểm tra phiên bản…');
    try {
      const found = await checkForUpdate();
      if (!mounted.current) {
        if (found) void releaseUpdate(found);
        return;
      }
      held.current = found;
      setUpdate(found);
      onUpdateFound(found ? found.version : '');
      setStatus(found ? `Có bản mới: ${found.version}` : 'Bạn đang dùng phiên bản mới nhất.');
    } catch {
      if (mounted.current) {
        setError(CHECK_FAILED);
        setStatus('');
      }
    } finally {
      running.current = false;
      if (mounted.current) setBusy(false);
    }
  }, [onUpdateFound]);

  useEffect(() => {
    mounted.current = true;
    if (!desktop) return undefined;
    programVersion()
      .then((v) => mounted.current && setVersion(v))
      .catch(() => {});
    void check();
    return () => {
      mounted.current = false;
      if (held.current) void releaseUpdate(held.current);
      held.current = null;
    };
    // Once per mount.
  }, []);

  useEffect(() => {
    if (!onScreen) setConsent(false);
  }, [onScreen]);

  useEffect(() => {
    if (installing) dialog.current?.focus();
  }, [installing]);

  const install = async () => {
    const found = held.current;
    if (!found || !consent || running.current) return;
    running.current = true;
    setBusy(true);
    setError('');
    setInstalling(true);
    setStatus('Đang tải bản cập nhật…');
    let total: number | null = null;
    let received = 0;
    try {
      await downloadAndInstall(found, (event) => {
        if (event.event === 'Started') {
          total = event.data?.contentLength || null;
        } else if (event.event === 'Progress') {
          received += event.data.chunkLength;
          setStatus(progressStatus(received, total));
        } else if (event.event === 'Finished') {
          setStatus('Đang xác minh và cài bản cập nhật…');
        }
      });
      setStatus('Đã cập nhật. Đang mở lại ứng dụng…');
      await restartProgram();
    } catch {
      setError(INSTALL_FAILED);
      setStatus('');
      setInstalling(false);
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  return (
    <div className="update-panel">
      <h3>Cập nhật phần mềm</h3>
      <p data-testid="program-version">Phiên bản hiện tại: {version ?? 'bản xem trước'}</p>
      {!desktop ? (
        <p>Kiểm tra cập nhật trong ứng dụng đã cài trên máy.</p>
      ) : (
        <>
          {status && <p aria-live="polite">{status}</p>}
          {error && <p role="alert">{error}</p>}
          {update && (
            <>
              <p className="release-notes" style={{ whiteSpace: 'pre-line' }}>
                {update.body.trim() === '' ? 'Bản nâng cấp Brelvo.' : update.body}
              </p>
              <label className="check-row">
                <input type="checkbox" checked={consent} onChange={(event) => setConsent(event.target.checked)} />
                Tôi đã lưu công việc và đồng ý đóng ứng dụng để cập nhật
              </label>
            </>
          )}
          <div className="save-bar">
            <button type="button" onClick={() => void check()} disabled={busy}>
              Kiểm tra cập nhật
            </button>
            {update && (
              <button type="button" onClick={() => void install()} disabled={busy || !consent}>
                Tải và cập nhật
              </button>
            )}
          </div>
        </>
      )}
      <p className="settings-note">Ứng dụng chỉ cài gói cập nhật đã xác minh chữ ký. Dự án và cấu hình được lưu trên máy.</p>
      {installing && (
        <div className="modal-backdrop">
          <div
            ref={dialog}
            role="dialog"
            aria-modal="true"
            aria-label="Đang cài bản cập nhật"
            tabIndex={-1}
            className="modal"
            onKeyDown={(event) => {
              if (event.key === 'Escape') event.preventDefault();
            }}
          >
            <h3>Đang cập nhật phần mềm</h3>
            <p aria-live="polite">{status}</p>
            <p>Ứng dụng sẽ mở lại sau khi cài xong. Vui lòng chờ.</p>
          </div>
        </div>
      )}
    </div>
  );
}

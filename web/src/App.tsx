import { useEffect, useState } from 'react';
import { invokeCommand, isDesktopHost } from './native/ipc';

type Probe = { state: 'waiting' } | { state: 'done'; text: string } | { state: 'failed'; text: string };

function describe(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value && typeof value === 'object' && 'message' in value) return String(value.message);
  return JSON.stringify(value);
}

// Asks the shell one harmless question, so the page shows that its command
// road works end to end.
function useProbe(name: string): Probe {
  const [probe, setProbe] = useState<Probe>({ state: 'waiting' });
  useEffect(() => {
    if (!isDesktopHost()) {
      setProbe({ state: 'failed', text: 'Không chạy trong ứng dụng Brelvo' });
      return;
    }
    let live = true;
    invokeCommand(name)
      .then((value) => live && setProbe({ state: 'done', text: JSON.stringify(value) }))
      .catch((failure) => live && setProbe({ state: 'failed', text: describe(failure) }));
    return () => {
      live = false;
    };
  }, [name]);
  return probe;
}

export function App() {
  const version = useProbe('plugin:app|version');
  const timetable = useProbe('local_timetable_available');
  return (
    <main className="shell">
      <img className="logo" src="./brand/brelvo-logo.svg" alt="" width={72} height={72} />
      <h1>Xưởng thiết kế 3D Brelvo</h1>
      <p>Giao diện đang được hoàn thiện.</p>
      <dl>
        <dt>Phiên bản</dt>
        <dd data-probe="version" data-state={version.state}>
          {version.state === 'waiting' ? 'Đang hỏi…' : version.text}
        </dd>
        <dt>Dựng thời khóa biểu trên máy</dt>
        <dd data-probe="timetable" data-state={timetable.state}>
          {timetable.state === 'waiting' ? 'Đang hỏi…' : timetable.text}
        </dd>
      </dl>
    </main>
  );
}

// Test page "?page=console": a studio's build console whose lines the test
// adds as a studio does (a line of its own per notice, build states), and
// which the test can hide and show again as a studio's section is.
import { useState } from 'react';
import { flushSync } from 'react-dom';
import { BuildConsole } from '../../src/studio/BuildConsole';
import type { StudioJob } from '../../src/native/builders';

declare global {
  interface Window {
    consolePage: {
      // Adds one line of the studio's own, committed before it returns.
      notice: (message: string) => void;
      // A build that runs, then ends with a size and a warning.
      build: (status: 'running' | 'succeeded') => void;
      setHidden: (hidden: boolean) => void;
    };
  }
}

let key = 0;

export function ConsolePage() {
  const [notice, setNotice] = useState<{ key: number; row: { level: 'INFO'; message: string } } | null>(null);
  const [job, setJob] = useState<StudioJob | null>(null);
  const [hidden, setHidden] = useState(false);
  window.consolePage = {
    notice: (message) => flushSync(() => setNotice({ key: ++key, row: { level: 'INFO', message } })),
    build: (status) =>
      flushSync(() =>
        setJob({
          jobId: `job-${++key}`,
          projectId: 'p',
          revision: key,
          status,
          formats: ['stl'],
          ...(status === 'succeeded' ? { measurements: { rong: 40, cao: 30, day: 4 }, warnings: ['Nét mảnh dưới 0,8 mm'] } : {}),
        }),
      ),
    setHidden: (next) => flushSync(() => setHidden(next)),
  };
  return (
    <main className="main-content" style={{ padding: 16, width: 640 }}>
      <h1>Bảng thông báo</h1>
      <div hidden={hidden}>
        <BuildConsole job={job} notice={notice} />
      </div>
    </main>
  );
}

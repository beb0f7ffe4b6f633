// The guard around one studio page: a fault while the page draws (a build
// reply the page cannot show, say) stops that page alone, never the whole
// window, and says what failed. The design the page last drew is kept here,
// so that "Mở lại" starts the page again on it instead of a new design or
// an older copy from the store.
import { Component, createContext, Fragment, useContext, useState, type ErrorInfo, type MutableRefObject, type ReactNode } from 'react';

type KeptDesign = MutableRefObject<unknown>;

const KeptDesignContext = createContext<KeptDesign | null>(null);

export const studioFailedText = (name: string) => `Không hiển thị được ${name}: trang gặp lỗi khi vẽ. Thiết kế đang làm vẫn được giữ.`;
export const STUDIO_REOPEN_TEXT = 'Mở lại';

export interface StudioBoundaryProps {
  // The studio's name as the launcher shows it.
  name: string;
  children?: ReactNode;
}

interface BoundaryState {
  failed: boolean;
  // Raised by "Mở lại": the page is made afresh.
  attempt: number;
}

export class StudioBoundary extends Component<StudioBoundaryProps, BoundaryState> {
  state: BoundaryState = { failed: false, attempt: 0 };
  private kept: KeptDesign = { current: null };

  static getDerivedStateFromError(): Partial<BoundaryState> {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    // For the developer: the page shows only what failed.
    console.error(`${this.props.name}:`, error, info.componentStack);
  }

  private reopen = () => this.setState((s) => ({ failed: false, attempt: s.attempt + 1 }));

  render() {
    if (this.state.failed) {
      return (
        <section className="studio-failure" role="alert" data-testid="studio-failure">
          <p>{studioFailedText(this.props.name)}</p>
          <button type="button" onClick={this.reopen}>
            {STUDIO_REOPEN_TEXT}
          </button>
        </section>
      );
    }
    return (
      <KeptDesignContext.Provider value={this.kept}>
        <Fragment key={this.state.attempt}>{this.props.children}</Fragment>
      </KeptDesignContext.Provider>
    );
  }
}

// A studio's side of the guard: `resumed` is the design kept from a page
// that failed (null on a first start or outside a guard), fixed for the
// page's life; `keep` hands the guard the design being drawn. It is kept
// while the page renders, so that a render that fails still leaves the
// newest design behind.
export function useKeptDesign<T>(): { resumed: T | null; keep: (design: T) => void } {
  const kept = useContext(KeptDesignContext);
  const [resumed] = useState(() => (kept?.current ?? null) as T | null);
  return {
    resumed,
    keep: (design: T) => {
      if (kept) kept.current = design;
    },
  };
}

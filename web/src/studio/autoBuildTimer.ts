// The delay between a change and the automatic build that follows it. The
// action runs once per distinct key (a studio passes its document id and
// revision), `delay` after the key was first seen, or after `since` (when
// the change behind the key was made, before the page drew it); it waits
// while a build is running and fires at once when the build ends past the
// due time.
import { useEffect, useRef } from 'react';

export const AUTO_BUILD_DELAY_MS = 800;

export interface TimerMemory {
  key?: string;
  due: number;
  done?: string;
}

// The next step for the current inputs: the memory to keep and the wait
// before the action runs (undefined: nothing to schedule).
export function planAutoBuild(
  memory: TimerMemory,
  input: { key: string; enabled: boolean; busy: boolean; delay: number; now: number; since?: number },
): { memory: TimerMemory; wait?: number } {
  if (!input.enabled) return { memory: { due: 0 } };
  const start = input.since !== undefined && input.since <= input.now ? input.since : input.now;
  const next = memory.key === input.key ? memory : { ...memory, key: input.key, due: start + input.delay };
  if (input.busy || next.done === input.key) return { memory: next };
  return { memory: next, wait: Math.max(0, next.due - input.now) };
}

export interface AutoBuildTimerProps {
  key: string;
  enabled: boolean;
  busy: boolean;
  action: () => void;
  delay?: number;
  // When the change behind `key` was made (Date.now()), if known.
  since?: number;
}

export function useAutoBuildTimer({ key, enabled, busy, action, delay = AUTO_BUILD_DELAY_MS, since }: AutoBuildTimerProps): void {
  const memory = useRef<TimerMemory>({ due: 0 });
  const actionRef = useRef(action);
  actionRef.current = action;
  useEffect(() => {
    const plan = planAutoBuild(memory.current, { key, enabled, busy, delay, now: Date.now(), since });
    memory.current = plan.memory;
    if (plan.wait === undefined) return undefined;
    const timer = setTimeout(() => {
      memory.current = { ...memory.current, done: key };
      actionRef.current();
    }, plan.wait);
    return () => clearTimeout(timer);
  }, [key, enabled, busy, delay, since]);
}

// The same as a component, for studios that place it in their markup.
export function AutoBuildTimer(props: { timerKey: string; enabled: boolean; busy: boolean; action: () => void; delay?: number }) {
  useAutoBuildTimer({ key: props.timerKey, enabled: props.enabled, busy: props.busy, action: props.action, delay: props.delay });
  return null;
}

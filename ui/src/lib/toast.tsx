// Short messages at the window's bottom-right corner. A normal toast stays 3.5 s, an error
// toast 7 s; they take no clicks and cannot be closed early. They give way to what lies under
// them: while the pointer or the keyboard focus is there, they are almost transparent.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from 'react';
import { errorText } from './bridge';

export const TOAST_MS = 3500;
const CONTROLS = 'button, a, input, select, textarea, [role="button"], [tabindex]';
export const ERROR_TOAST_MS = 7000;

export interface Toast {
  id: number;
  text: string;
  err: boolean;
}

export interface Toaster {
  ok: (text: string) => void;
  err: (error: unknown) => void;
}

const noop: Toaster = { ok: () => {}, err: () => {} };
const ToastContext = createContext<Toaster>(noop);

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const wrap = useRef<HTMLDivElement>(null);
  const [aside, setAside] = useState(false);
  const shown = toasts.length > 0;

  const push = useCallback((text: string, err: boolean) => {
    const id = Date.now() + Math.random();
    setToasts((list) => [...list, { id, text, err }]);
    const timer = setTimeout(
      () => {
        timers.current.delete(timer);
        setToasts((list) => list.filter((t) => t.id !== id));
      },
      err ? ERROR_TOAST_MS : TOAST_MS,
    );
    timers.current.add(timer);
  }, []);

  useEffect(() => {
    const pending = timers.current;
    return () => {
      pending.forEach(clearTimeout);
      pending.clear();
    };
  }, []);

  useEffect(() => {
    if (!shown) {
      setAside(false);
      return;
    }
    const over = (r: { left: number; top: number; right: number; bottom: number }) => {
      const w = wrap.current?.getBoundingClientRect();
      return (
        !!w && r.left <= w.right && r.right >= w.left && r.top <= w.bottom && r.bottom >= w.top
      );
    };
    // A control partly under a toast counts whole: the pointer may be on its uncovered part.
    const control = (t: EventTarget | null) =>
      t instanceof Element ? t.closest(CONTROLS)?.getBoundingClientRect() : undefined;
    const onMove = (e: PointerEvent) => {
      const at = control(e.target);
      const x = e.clientX;
      const y = e.clientY;
      setAside((at !== undefined && over(at)) || over({ left: x, top: y, right: x, bottom: y }));
    };
    const onFocus = (e: FocusEvent) => {
      const at = control(e.target);
      setAside(at !== undefined && over(at));
    };
    window.addEventListener('pointermove', onMove);
    document.addEventListener('focusin', onFocus);
    return () => {
      window.removeEventListener('pointermove', onMove);
      document.removeEventListener('focusin', onFocus);
    };
  }, [shown]);

  const toaster = useMemo<Toaster>(
    () => ({ ok: (text) => push(text, false), err: (error) => push(errorText(error), true) }),
    [push],
  );

  return (
    <ToastContext.Provider value={toaster}>
      {children}
      <div
        ref={wrap}
        className={aside ? 'toast-wrap aside' : 'toast-wrap'}
        role="status"
        aria-live="polite"
      >
        {toasts.map((t) => (
          <div key={t.id} className={t.err ? 'toast err' : 'toast'}>
            {t.text}
          </div>
        ))}
      </div>
    </ToastContext.Provider>
  );
}

// The two toast functions; outside a ToastProvider both do nothing.
export function useToast(): Toaster {
  return useContext(ToastContext);
}

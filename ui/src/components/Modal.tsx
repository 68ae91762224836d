// The one dialog frame of the interface. It is drawn at the end of the document body, outside
// the page, so no card, transform or scroll box of the page can place, clip or cover it; its
// dimmed ground covers the whole window. While it is open the rest of the document is inert,
// focus is moved into it and kept there (Tab and Shift+Tab go round inside it), and when it
// closes focus goes back to the control that had it before.
import { useEffect, useId, useLayoutEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

export interface ModalProps {
  title: ReactNode;
  children?: ReactNode;
  // A click on the dimmed ground; none: such a click does nothing.
  onBackdrop?: () => void;
  // The Escape key; none: the key does nothing.
  onEscape?: () => void;
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]):not([hidden]), ' +
  'select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// The controls of a dialog that Tab reaches, in document order.
export function focusables(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => !el.closest('[hidden], [inert]'),
  );
}

// The open dialogs, the newest last; only the newest answers keys.
const open: HTMLElement[] = [];

export function Modal({ title, children, onBackdrop, onEscape }: ModalProps) {
  const id = useId();
  const ground = useRef<HTMLDivElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const keys = useRef({ onEscape });
  keys.current = { onEscape };

  // Opening: make the rest inert, take focus; closing: undo both and give focus back.
  useLayoutEffect(() => {
    const frame = ground.current!;
    const dialog = box.current!;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const madeInert: Element[] = [];
    for (const el of Array.from(document.body.children)) {
      if (el === frame || el.hasAttribute('inert')) continue;
      el.setAttribute('inert', '');
      madeInert.push(el);
    }
    open.push(dialog);
    (focusables(dialog)[0] ?? dialog).focus();
    return () => {
      open.splice(open.indexOf(dialog), 1);
      for (const el of madeInert) el.removeAttribute('inert');
      if (opener && opener.isConnected && !dialog.contains(opener)) opener.focus();
    };
  }, []);

  useEffect(() => {
    const dialog = box.current!;
    const onKey = (e: KeyboardEvent) => {
      if (open[open.length - 1] !== dialog) return;
      if (e.key === 'Escape') {
        keys.current.onEscape?.();
        return;
      }
      if (e.key !== 'Tab') return;
      const items = focusables(dialog);
      const at = document.activeElement;
      if (items.length === 0) {
        e.preventDefault();
        dialog.focus();
        return;
      }
      const first = items[0];
      const last = items[items.length - 1];
      const inside = at instanceof Node && dialog.contains(at);
      if (!inside || (e.shiftKey ? at === first || at === dialog : at === last)) {
        e.preventDefault();
        (e.shiftKey ? last : first).focus();
      }
    };
    // Taken before anything on the way down, so no handler of the page sees the key first.
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  return createPortal(
    <div
      ref={ground}
      className="modal-bg"
      // A portal passes events up the page's own tree: the page behind sees none of them.
      onClick={(e) => {
        e.stopPropagation();
        if (e.target === e.currentTarget) onBackdrop?.();
      }}
      onKeyDown={(e) => e.stopPropagation()}
    >
      <div
        ref={box}
        className="modal"
        role="dialog"
        aria-modal="true"
        aria-labelledby={id}
        tabIndex={-1}
      >
        <h2 id={id}>{title}</h2>
        {children}
      </div>
    </div>,
    document.body,
  );
}

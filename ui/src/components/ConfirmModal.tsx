import { useEffect, useRef, type ReactNode } from 'react';

export interface ConfirmModalProps {
  title: ReactNode;
  children?: ReactNode;
  confirmText?: string;
  danger?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

// A confirmation dialog; the page that shows it hides it in onCancel and onConfirm.
export function ConfirmModal({
  title,
  children,
  confirmText = 'Confirmar',
  danger,
  onConfirm,
  onCancel,
}: ConfirmModalProps) {
  const cancel = useRef(onCancel);
  cancel.current = onCancel;

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') cancel.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  return (
    <div className="modal-bg" onClick={onCancel}>
      <div className="modal" role="dialog" aria-modal="true" onClick={(e) => e.stopPropagation()}>
        <h2>{title}</h2>
        <div className="small modal-body">{children}</div>
        <div className="row modal-actions">
          <button type="button" className="btn" onClick={onCancel}>
            Cancelar
          </button>
          <button
            type="button"
            className={danger ? 'btn danger' : 'btn primary'}
            onClick={onConfirm}
          >
            {confirmText}
          </button>
        </div>
      </div>
    </div>
  );
}

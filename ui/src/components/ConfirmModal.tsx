import type { ReactNode } from 'react';
import { Modal } from './Modal';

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
  return (
    <Modal title={title} onBackdrop={onCancel} onEscape={onCancel}>
      <div className="small modal-body">{children}</div>
      <div className="row modal-actions">
        <button type="button" className="btn" onClick={onCancel}>
          Cancelar
        </button>
        <button type="button" className={danger ? 'btn danger' : 'btn primary'} onClick={onConfirm}>
          {confirmText}
        </button>
      </div>
    </Modal>
  );
}

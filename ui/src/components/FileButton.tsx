// A button that opens the file chooser: a real control that Tab reaches and Enter or Space
// presses, over a file input that stays hidden.
import { useRef, type ReactNode } from 'react';

export interface FileButtonProps {
  children: ReactNode;
  accept?: string;
  className?: string;
  disabled?: boolean;
  // The chosen file; the chooser is emptied when the returned promise settles, so the same
  // file can be chosen again.
  onFile: (file: File | undefined) => Promise<unknown> | void;
}

export function FileButton({
  children,
  accept,
  className = 'btn',
  disabled,
  onFile,
}: FileButtonProps) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <button
        type="button"
        className={className}
        disabled={disabled}
        onClick={() => input.current?.click()}
      >
        {children}
      </button>
      <input
        ref={input}
        type="file"
        accept={accept}
        hidden
        tabIndex={-1}
        onChange={(e) => {
          const el = e.currentTarget;
          Promise.resolve(onFile(el.files?.[0])).finally(() => {
            el.value = '';
          });
        }}
      />
    </>
  );
}

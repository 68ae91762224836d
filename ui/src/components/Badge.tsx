import type { ReactNode } from 'react';

export function Badge({ kind = '', children }: { kind?: string; children?: ReactNode }) {
  return <span className={kind ? 'badge ' + kind : 'badge'}>{children}</span>;
}

// The small glowing round mark in a badge's colour.
export function Dot() {
  return <span className="dot" />;
}

import type { ReactNode } from 'react';

export interface CardProps {
  title?: ReactNode;
  right?: ReactNode;
  children?: ReactNode;
  className?: string;
}

export function Card({ title, right, children, className }: CardProps) {
  return (
    <div className={className ? 'card ' + className : 'card'}>
      {title != null && title !== '' && (
        <h3>
          <span>{title}</span>
          {right}
        </h3>
      )}
      {children}
    </div>
  );
}

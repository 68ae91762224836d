import logoUrl from '../assets/vantrel-logo.png';
import emblemUrl from '../assets/vantrel-emblem.png';
import { navItems, type PageId } from './navItems';

export interface SidebarProps {
  page: PageId;
  version: string;
  onSelect: (id: PageId) => void;
}

export function Sidebar({ page, version, onSelect }: SidebarProps) {
  return (
    <aside className="sidebar">
      <div className="brand">
        <img className="brand-full" src={logoUrl} alt="Vantrel" draggable={false} />
        <img className="brand-mini" src={emblemUrl} alt="Vantrel" draggable={false} />
        <div className="brand-by">By Orsadin</div>
      </div>
      <nav className="nav">
        {navItems.map((n) => (
          <button
            key={n.id}
            type="button"
            className={n.id === page ? 'nav-btn active' : 'nav-btn'}
            title={n.label}
            aria-current={n.id === page ? 'page' : undefined}
            onClick={() => onSelect(n.id)}
          >
            <span className="nav-ico">{n.ico}</span>
            <span className="nav-label">{n.label}</span>
          </button>
        ))}
      </nav>
      <div className="sidebar-foot">
        <div>{'Vantrel v' + (version || '\u2026') + ' \u00B7 By Orsadin'}</div>
        <div>Compatible con Call of Duty: Warzone.</div>
        <div>No toca archivos de instalacion del juego ni el anticheat.</div>
        <div>Todos los cambios son reversibles.</div>
      </div>
    </aside>
  );
}

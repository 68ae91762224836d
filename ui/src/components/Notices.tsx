export function Loading({ text = 'Cargando...' }: { text?: string }) {
  return <div className="muted small loading">{text}</div>;
}

export function ErrorNotice({ error }: { error: string }) {
  return <div className="notice crit">{error}</div>;
}

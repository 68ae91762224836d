import { Card } from '../components';

// Stands in for a page that this version does not have yet.
export const UNAVAILABLE_TEXT = 'Esta vista aun no esta disponible en esta version.';

export function UnavailablePage({ title }: { title: string }) {
  return (
    <Card title={title} className="unavailable">
      <p className="muted">{UNAVAILABLE_TEXT}</p>
    </Card>
  );
}

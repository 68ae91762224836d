// The live video-memory use of the latest sample.
import { Card } from '../../components';
import { fmt } from '../../lib/format';
import type { Snapshot } from '../../lib/types';
import { vramPercent } from './optimizer';

export function VramCard({ gpu }: { gpu: Snapshot['gpu'] | null }) {
  const p = vramPercent(gpu?.vram_used_mb, gpu?.vram_total_mb);
  return (
    <Card title="VRAM en este momento">
      <div style={{ fontSize: 34, fontWeight: 700 }}>
        {fmt(p, 0)}
        <span className="small">%</span>
      </div>
      <div className="small muted">
        {fmt(gpu?.vram_used_mb) + ' / ' + fmt(gpu?.vram_total_mb) + ' MB '}
        {p != null && p > 90 && '· baja texturas para evitar tirones'}
      </div>
    </Card>
  );
}

// The analysed machine in four cards: processor, graphics, memory and system.
import { Card } from '../../components';
import { mbToGb } from '../../lib/format';
import type { HardwareInfo } from '../../lib/types';

export function HardwareCards({ hw }: { hw: HardwareInfo }) {
  return (
    <div className="grid g4">
      <Card title="CPU">
        <b>{hw.cpu.name}</b>
        <div className="small muted">
          {hw.cpu.cores +
            ' nucleos / ' +
            hw.cpu.threads +
            ' hilos \u00b7 ' +
            hw.cpu.max_mhz +
            ' MHz'}
        </div>
      </Card>
      <Card title="GPU">
        <div className="stack">
          {hw.gpus.map((g, i) => (
            <div key={i}>
              <b>{g.name}</b>
              <div className="small muted">
                {(g.vram_mb ? mbToGb(g.vram_mb) + ' GB VRAM \u00b7 ' : '') + 'driver ' + g.driver}
              </div>
            </div>
          ))}
        </div>
      </Card>
      <Card title="Memoria">
        <b>{mbToGb(hw.ram_total_mb) + ' GB'}</b>
        <div className="small muted">
          {hw.ram_modules
            .map((m) => mbToGb(m.capacity_mb) + ' GB @ ' + m.speed_mhz + ' MHz')
            .join(' \u00b7 ')}
        </div>
      </Card>
      <Card title="Sistema">
        <b>{hw.os}</b>
        <div className="small muted">
          {'Build ' +
            hw.os_build +
            ' \u00b7 ' +
            (hw.board_vendor ?? '') +
            ' ' +
            (hw.board_model ?? '') +
            ' ' +
            (hw.is_laptop ? '\u00b7 Portatil' : '')}
        </div>
      </Card>
    </div>
  );
}

// The eight-step strip at the top of Optimize My PC.
export const optimizeSteps = [
  'Analizar hardware',
  'Revisar sistema',
  'Detectar oportunidades',
  'Recomendaciones',
  'Seleccionar',
  'Aplicar',
  'Resultados',
  'Restaurar',
];

export function StepStrip({ step }: { step: number }) {
  return (
    <div className="steps">
      {optimizeSteps.map((name, i) => {
        const pos = i + 1;
        const cls =
          pos === optimizeSteps.length
            ? 'step'
            : pos < step
              ? 'step done'
              : pos === step
                ? 'step cur'
                : 'step';
        return (
          <span key={name} className={cls}>
            {pos + '. ' + name}
          </span>
        );
      })}
    </div>
  );
}

// The game's settings as the settings tab explains them, and the pure logic of the tab: the
// pending changes and the rows of the advanced view.

export interface ConfigEntry {
  key: string;
  idx: number;
  uid: string;
  value: string;
  desc: string;
  section: string;
  options: string[] | null;
  range: [number | null, number | null] | null;
  editable: boolean;
}

export interface ConfigCheck {
  applied_at: string;
  total: number;
  kept: number;
  reverted: [string, string, string][];
}

export interface GameConfigView {
  found: boolean;
  path: string;
  files: string[];
  game_tag: string;
  modified: string;
  game_running: boolean;
  entries: ConfigEntry[];
  check: ConfigCheck | null;
}

export interface ConfigPreset {
  id: string;
  name: string;
  desc: string;
}

export interface ConfigRecommendation {
  uid: string;
  desc: string;
  from: string;
  to: string;
  why: string;
}

export const settingGroups = [
  'Latencia',
  'Rendimiento',
  'Visibilidad',
  'Calidad de imagen',
  'Pantalla',
  'Escalado (DLSS / FSR / XeSS)',
  'Otros',
] as const;

export type Impact = 'ninguno' | 'bajo' | 'medio' | 'alto';

export interface SettingInfo {
  name: string;
  group: (typeof settingGroups)[number];
  fps: Impact;
  what: string;
  tip: string;
}

type Row = [string, string, Impact, string, string];

const rows = (group: SettingInfo['group'], list: Row[]) =>
  list.map(([key, name, fps, what, tip]) => [key, { name, group, fps, what, tip }] as const);

export const gameSettingInfo: Record<string, SettingInfo> = Object.fromEntries([
  ...rows('Latencia', [
    [
      'NvidiaReflex',
      'NVIDIA Reflex',
      'ninguno',
      "Reduce el retraso entre tu clic y lo que ves en pantalla. 'Enabled + boost' ademas mantiene la GPU a maxima velocidad.",
      'Enabled (o Enabled + boost para competir). Solo tarjetas NVIDIA.',
    ],
    [
      'AmdAntilag2',
      'AMD Anti-Lag 2',
      'ninguno',
      'Reduce el retraso de entrada en tarjetas AMD.',
      'Activado en tarjetas AMD compatibles.',
    ],
    [
      'IntelXeLL',
      'Intel XeLL (baja latencia)',
      'ninguno',
      'Reduce el retraso de entrada en graficas Intel Arc.',
      'Activado en graficas Intel compatibles.',
    ],
    [
      'VSync',
      'Sincronizacion vertical (V-Sync) en partida',
      'medio',
      "Evita el 'tearing' (imagen partida) limitando los FPS al monitor, pero anade retraso.",
      'Desactivado. Si ves tearing, usa G-SYNC/FreeSync del monitor.',
    ],
    [
      'VSyncInMenu',
      'V-Sync en menus',
      'ninguno',
      'Sincroniza los menus con el monitor.',
      'Indiferente: solo afecta a los menus.',
    ],
    [
      'DLSSFrameGeneration',
      'Generacion de cuadros DLSS',
      'alto',
      'Inventa cuadros intermedios: mas FPS en pantalla, pero mas retraso.',
      'Desactivado para competir.',
    ],
    [
      'FSRFrameInterpolation',
      'Interpolacion de cuadros FSR',
      'alto',
      'Interpola cuadros: mas FPS en pantalla, pero mas retraso.',
      'Desactivado para competir.',
    ],
    [
      'IntelXeFG',
      'Generacion de cuadros Intel XeSS',
      'alto',
      'Genera cuadros intermedios con XeSS: mas retraso de entrada.',
      'Desactivado para competir.',
    ],
  ]),
  ...rows('Rendimiento', [
    [
      'CapFps',
      'Limitar FPS en partida',
      'alto',
      'Activa el tope de FPS en partida.',
      'Sin tope con Reflex; con tope si transmites.',
    ],
    [
      'MaxFpsInGame',
      'Limite de FPS en partida',
      'alto',
      "El tope de FPS cuando 'Limitar FPS' esta activado.",
      'Un poco por debajo de los Hz de tu monitor (p. ej. 141 en un monitor de 144 Hz) da un frametime mas estable.',
    ],
    [
      'MaxFpsInMenu',
      'Limite de FPS en menus',
      'ninguno',
      'El tope de FPS en los menus.',
      '60 basta: menos calor en los menus.',
    ],
    [
      'MaxFpsOutOfFocus',
      'Limite de FPS en segundo plano',
      'ninguno',
      'El tope de FPS con el juego en segundo plano.',
      '30: no hace falta mas fuera de foco.',
    ],
    [
      'ShadowQuality',
      'Calidad de sombras',
      'alto',
      'Resolucion y detalle de las sombras. De lo que mas FPS cuesta.',
      'Baja/Media para FPS; Alta si te sobra GPU.',
    ],
    [
      'ScreenSpaceShadowQuality',
      'Sombras en espacio de pantalla',
      'medio',
      'Sombras de contacto calculadas sobre la imagen.',
      'Desactivado para FPS.',
    ],
    [
      'ShadowFilteringQuality',
      'Filtrado de sombras',
      'bajo',
      'Suavizado de los bordes de las sombras.',
      'Bajo en PCs modestos.',
    ],
    [
      'VolumetricQuality',
      'Iluminacion volumetrica',
      'alto',
      'Niebla y rayos de luz.',
      'Baja: mas FPS y mejor visibilidad.',
    ],
    [
      'WeatherGridVolumesQuality',
      'Volumenes de clima',
      'medio',
      'Nubes y clima volumetricos.',
      'Desactivado para FPS.',
    ],
    [
      'AmbientLightingQuality',
      'Iluminacion ambiental',
      'medio',
      'Luz indirecta y oclusion ambiental.',
      'Baja para FPS.',
    ],
    [
      'ParticleQuality',
      'Calidad de particulas',
      'medio',
      'Humo, chispas y explosiones.',
      'Baja: menos efectos que tapan.',
    ],
    [
      'SSRQuality',
      'Reflejos en pantalla (SSR)',
      'medio',
      'Reflejos calculados sobre la imagen.',
      'Desactivado para FPS.',
    ],
    [
      'ShaderQuality',
      'Calidad de shaders',
      'medio',
      'Complejidad de los materiales.',
      'Baja en GPUs modestas.',
    ],
    [
      'ShadingQuality',
      'Calidad de sombreado',
      'bajo',
      'Detalle del sombreado de superficies.',
      'Baja en PCs modestos.',
    ],
    [
      'Tessellation',
      'Teselacion',
      'medio',
      'Geometria extra en superficies.',
      'Desactivada o solo cerca.',
    ],
    [
      'TerrainQuality',
      'Calidad del terreno',
      'medio',
      'Detalle del terreno.',
      'Baja en PCs modestos.',
    ],
    [
      'ModelQuality',
      'Calidad de modelos',
      'medio',
      'Detalle de los modelos a distancia.',
      'Baja si te falta VRAM o CPU.',
    ],
    [
      'DeferredPhysics',
      'Fisica diferida',
      'bajo',
      'Fisica de objetos y restos.',
      'Baja calidad: menos carga.',
    ],
    [
      'WaterCausticsMode',
      'Causticas del agua',
      'bajo',
      'Reflejos de luz bajo el agua.',
      'Desactivado: solo estetico.',
    ],
    [
      'WorldStreamingQuality',
      'Carga del mapa en memoria',
      'bajo',
      'Cuanto del mapa se guarda en memoria.',
      'Baja con poca VRAM o disco lento.',
    ],
    [
      'VideoMemoryScaleMP',
      'Uso de memoria de video (VRAM)',
      'medio',
      'Que fraccion de la VRAM puede usar el juego (0,85 = 85 %).',
      '0,80-0,90. Mas alto puede dar tirones si otras apps usan VRAM.',
    ],
    [
      'RendererWorkerCount',
      'Hilos del procesador para el render',
      'medio',
      'Cuantos hilos de la CPU preparan los cuadros.',
      'Los nucleos fisicos de tu CPU.',
    ],
    [
      'CorpseLimit',
      'Limite de cadaveres',
      'bajo',
      'Cuantos cuerpos quedan en el mapa.',
      'Bajo: menos carga de CPU.',
    ],
  ]),
  ...rows('Visibilidad', [
    [
      'MotionBlur',
      'Desenfoque de movimiento',
      'bajo',
      'Desenfoca la imagen al girar.',
      'Desactivado: se ve mejor a los enemigos.',
    ],
    [
      'WeaponMotionBlur',
      'Desenfoque del arma',
      'ninguno',
      'Desenfoca el arma al moverte.',
      'Desactivado.',
    ],
    [
      'EnableVelocityBasedBlur',
      'Desenfoque al correr',
      'ninguno',
      'Desenfoque radial al correr.',
      'Desactivado.',
    ],
    ['DofEnable', 'Profundidad de campo', 'bajo', 'Desenfoca el fondo al apuntar.', 'Desactivado.'],
    [
      'DepthOfFieldQuality',
      'Calidad de la profundidad de campo',
      'bajo',
      'Calidad del desenfoque de fondo.',
      'Baja (o desactiva la profundidad de campo).',
    ],
    [
      'DisplayGamma',
      'Gamma (brillo)',
      'ninguno',
      'Curva de brillo de la imagen.',
      'Ajustala desde el menu del juego mirando la imagen de referencia.',
    ],
  ]),
  ...rows('Calidad de imagen', [
    [
      'TextureFilter',
      'Filtrado de texturas (anisotropico)',
      'bajo',
      'Nitidez de las texturas en angulo.',
      '8x o 16x: cuesta muy poco.',
    ],
    [
      'TextureQuality',
      'Resolucion de texturas',
      'bajo',
      'Resolucion de las texturas; usa VRAM.',
      'Alta si tu VRAM lo permite.',
    ],
    [
      'GraphicsQuality',
      'Preajuste de calidad grafica',
      'alto',
      'Preajuste general del juego. Cambiarlo puede sobrescribir otros ajustes.',
      'Mejor ajustar los valores uno por uno (o con un perfil de Vantrel).',
    ],
    [
      'HDR',
      'HDR',
      'ninguno',
      'Alto rango dinamico en monitores compatibles.',
      'Solo con un monitor HDR real.',
    ],
  ]),
  ...rows('Pantalla', [
    [
      'DisplayMode',
      'Modo de pantalla',
      'bajo',
      'Pantalla completa, ventana o sin bordes.',
      'Pantalla completa para competir; sin bordes para transmitir.',
    ],
    ['Resolution', 'Resolucion', 'alto', 'Resolucion de la imagen.', 'La nativa de tu monitor.'],
    [
      'ResolutionMultiplier',
      'Escala de resolucion de render',
      'alto',
      'Resolucion interna respecto a la de pantalla.',
      '100 %; usa un escalador para ganar FPS.',
    ],
    [
      'RefreshRate',
      'Frecuencia del monitor (Hz)',
      'ninguno',
      'Frecuencia de refresco usada.',
      'La maxima de tu monitor.',
    ],
    [
      'DynamicSceneResolution',
      'Resolucion dinamica',
      'medio',
      'Baja la resolucion cuando caen los FPS.',
      'Desactivada: nitidez estable.',
    ],
    [
      'ShowFPSCounter',
      'Mostrar contador de FPS',
      'ninguno',
      'Muestra los FPS en pantalla.',
      'A gusto.',
    ],
  ]),
  ...rows('Escalado (DLSS / FSR / XeSS)', [
    [
      'AATechniquePreferredMP',
      'Tecnica de antialiasing / escalado',
      'medio',
      'Que tecnologia suaviza los bordes y escala la imagen: DLSS (NVIDIA), FSR (todas), XeSS (Intel/todas) o SMAA.',
      'DLSS en NVIDIA RTX; FSR o XeSS en otras.',
    ],
    [
      'DLSSPerfModeMP',
      'Modo DLSS',
      'alto',
      'Cuanto escala DLSS la imagen.',
      'Calidad o Equilibrado.',
    ],
    ['DLSSModelUI', 'Modelo de DLSS', 'bajo', 'Que modelo de DLSS se usa.', 'El mas reciente.'],
    [
      'AMDSuperResolutionQuality',
      'Calidad FSR',
      'alto',
      'Cuanto escala FSR la imagen.',
      'Calidad o Equilibrado.',
    ],
    [
      'XeSSQuality',
      'Calidad XeSS',
      'alto',
      'Cuanto escala XeSS la imagen.',
      'Calidad o Equilibrado.',
    ],
    ['DLSSSharpnessMP', 'Nitidez DLSS', 'ninguno', 'Nitidez anadida tras DLSS.', 'A gusto.'],
  ]),
  ...rows('Otros', [
    [
      'EnableOfflineGameUpdater',
      'Precarga de shaders',
      'medio',
      'Compila los shaders antes de jugar: evita tirones la primera vez que ves cada efecto.',
      'Activado. Deja terminar la precarga del menu tras cada actualizacion.',
    ],
    [
      'SkipIntro',
      'Saltar video de inicio',
      'ninguno',
      'Salta el video al abrir el juego.',
      'Activado.',
    ],
  ]),
]);

// What an apply sends: the ticked recommendations in list order, then the manual edits in the
// order they were made; an edit back to the file's value takes the setting out.
// A value without one pair of surrounding double quotes, when the trimmed value has them: the
// engine writes a quoted setting back in its quotes, so "Fullscreen" and Fullscreen are one value.
export function unquoted(value: string): string {
  const t = value.trim();
  return t.length >= 2 && t.startsWith('"') && t.endsWith('"') ? t.slice(1, -1) : value;
}

export const sameValue = (a: string, b: string) => unquoted(a) === unquoted(b);

export function pendingChanges(
  recs: ConfigRecommendation[] | null,
  ticked: Set<string>,
  edits: Map<string, string>,
  byUid: Map<string, ConfigEntry>,
): [string, string][] {
  const out = new Map<string, string>();
  for (const r of recs ?? []) if (ticked.has(r.uid)) out.set(r.uid, r.to);
  for (const [uid, v] of edits) {
    const now = byUid.get(uid)?.value;
    if (now !== undefined && sameValue(v, now)) out.delete(uid);
    else out.set(uid, v);
  }
  return [...out];
}

// The advanced view's rows: editable settings of the section (all when empty) whose key or
// description holds the search text.
export function advancedRows(entries: ConfigEntry[], section: string, search: string) {
  const q = search.trim().toLowerCase();
  return entries.filter(
    (e) =>
      e.editable &&
      (!section || e.section === section) &&
      (!q || e.key.toLowerCase().includes(q) || e.desc.toLowerCase().includes(q)),
  );
}

// A range bound for a number box and its text: a missing bound leaves the box open.
export const bound = (v: number | null) => (v == null ? undefined : v);
export const rangeText = ([lo, hi]: [number | null, number | null]) =>
  (lo == null ? '' : String(lo)) + '\u2013' + (hi == null ? '' : String(hi));

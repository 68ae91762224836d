// One wrapper per engine command. Each takes its arguments in order and sends an object of
// exactly the command's keys; a wrapper without arguments sends an empty object.
import { invokeCommand } from './bridge';
import type { DownloadResult, DriverEntry, DriverHistoryRow, DriverSource } from './drivers';
import type {
  ApplyResult,
  BenchRun,
  BenchStatus,
  ChangeLogEntry,
  CpuAdvice,
  EnergyStats,
  HardwareInfo,
  PowerPlan,
  ProcessGroup,
  SensorsStatus,
  ServiceItem,
  Snapshot,
  StartupItem,
  SystemAnalysis,
  Tweak,
  UpdateStatus,
} from './types';

const call = invokeCommand;

export const api = {
  // application core
  isAdmin: () => call<boolean>('is_admin'),
  openUrl: (url: string) => call<null>('open_url', { url }),
  openDeviceManager: () => call<null>('open_device_manager'),
  appVersion: () => call<string>('app_version'),
  updateCheck: () => call<UpdateStatus>('update_check'),
  updateInstall: () => call<unknown>('update_install'),

  // live monitoring and hardware
  snapshot: () => call<Snapshot | null>('get_snapshot'),
  history: () => call<Snapshot[]>('get_history'),
  hardware: () => call<HardwareInfo>('get_hardware'),
  processes: () => call<ProcessGroup[]>('get_processes'),
  endProcess: (name: string) => call<number>('end_process', { name }),
  setPriority: (name: string, cls: string) => call<number>('set_priority', { name, class: cls }),
  startupItems: () => call<StartupItem[]>('startup_items'),
  services: () => call<ServiceItem[]>('services'),
  sensorsStatus: () => call<SensorsStatus>('sensors_status'),
  sensorsEnable: () => call<string>('sensors_enable'),
  sensorsDisable: () => call<string>('sensors_disable'),
  drivers: () => call<DriverEntry[]>('drivers_list'),
  driverSources: () => call<DriverSource[]>('driver_sources'),
  driverDownload: (url: string) => call<DownloadResult>('driver_download', { url }),
  driverLaunch: (path: string, url: string) => call<null>('driver_launch', { path, url }),
  driverHistory: () => call<DriverHistoryRow[]>('driver_history'),

  // system tuning
  cpuAdvice: () => call<CpuAdvice>('cpu_advice'),
  tweaks: () => call<Tweak[]>('tweak_catalog'),
  applyTweak: (id: string) => call<string>('apply_tweak', { id }),
  applyMany: (ids: string[]) => call<ApplyResult[]>('apply_many', { ids }),
  restoreTweak: (id: string) => call<string>('restore_tweak', { id }),
  restoreAll: () => call<ApplyResult[]>('restore_all'),
  changeLog: () => call<ChangeLogEntry[]>('change_log'),
  verifyLog: () => call<number | null>('verify_log'),
  restorePoint: (reason: string) => call<string>('create_restore_point', { reason }),
  plans: () => call<PowerPlan[]>('energy_plans'),
  setPlan: (guid: string) => call<null>('energy_set', { guid }),
  applyPreset: (preset: string) => call<string>('energy_apply_preset', { preset }),
  createPlan: (name: string, min: number, max: number, boost: number) =>
    call<string>('energy_create_custom', { name, min, max, boost }),
  deletePlan: (guid: string) => call<null>('energy_delete', { guid }),
  energyStats: () => call<EnergyStats>('energy_stats'),

  // frame capture and benchmarks
  analyze: () => call<SystemAnalysis>('analyze'),
  fpsStatus: () => call<unknown>('fps_status'),
  fpsStart: (target?: string | null) => call<unknown>('fps_start', { target: target ?? null }),
  fpsStop: () => call<unknown>('fps_stop'),
  fpsEnableDirect: () => call<unknown>('fps_enable_direct'),
  benchStart: (label: string) => call<unknown>('bench_start', { label }),
  benchStatus: () => call<BenchStatus>('bench_status'),
  benchStop: () => call<unknown>('bench_stop'),
  benchList: () => call<BenchRun[]>('bench_list'),
  // The frame log as the file the user chose: the bridge sends the file itself, not a text of it.
  benchImport: (id: number, csv: Blob | string) => call<unknown>('bench_import', { id, csv }),
  benchDelete: (id: number) => call<unknown>('bench_delete', { id }),

  // game integration
  wzDetect: () => call<unknown>('warzone_detect'),
  wzLaunch: () => call<string>('warzone_launch'),
  wzProfiles: () => call<unknown>('warzone_profiles'),
  wzApply: (profile: string) => call<unknown>('warzone_apply', { profile }),
  wzRestore: () => call<unknown>('warzone_restore'),
  wzAuto: (enabled: boolean, profile: string) =>
    call<unknown>('warzone_auto', { enabled, profile }),
  wzAutoState: () => call<unknown>('warzone_auto_state'),
  wzGraphics: (profile: string) => call<unknown>('warzone_graphics', { profile }),
  wzBottleneck: () => call<unknown>('warzone_bottleneck'),
  gameConfig: () => call<unknown>('game_config_view'),
  gameProfiles: () => call<unknown>('game_config_profiles'),
  gameRecommend: (profile: string) => call<unknown>('game_config_recommend', { profile }),
  gameApply: (changes: [string, string][]) => call<string>('game_config_apply', { changes }),
  gameRestore: () => call<string>('game_config_restore'),
};

export type Api = typeof api;

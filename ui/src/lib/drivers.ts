// The driver center's records and the logic of its lists: the category tabs, the status
// colours, the search and the status counts.

export interface DriverEntry {
  device: string;
  manufacturer: string;
  version: string;
  date: string;
  class: string;
  signed: boolean;
  signer: string;
  category: string;
  age_days: number;
  status: string;
  vendor_version: string;
}

export interface DriverSource {
  name: string;
  url: string;
  note: string;
}

export interface DownloadResult {
  path: string;
  sha256: string;
  status: string;
  signer_subject: string;
  issuer: string;
  thumbprint: string;
  vendor_match: boolean;
  trusted: boolean;
  message: string;
}

export interface DriverHistoryRow {
  id: number;
  at: string;
  device: string;
  action: string;
  detail: string;
}

export const driverCategories = ['Todos', 'GPU', 'Chipset', 'Audio', 'Red', 'Bluetooth', 'Otros'];

// The colour of a status, from how its text begins.
export function driverStatusClass(status: string): '' | 'ok' | 'warn' | 'crit' {
  if (status.startsWith('Al dia')) return 'ok';
  if (status.startsWith('Sin firma') || status.startsWith('Antiguo')) return 'crit';
  if (status.startsWith('Revisar')) return 'warn';
  return '';
}

// The drivers of the open tab whose device and manufacturer together hold the search text, in
// any letter case; the engine's order is kept.
export function visibleDrivers(list: DriverEntry[], tab: string, search: string): DriverEntry[] {
  const q = search.toLowerCase();
  return list.filter(
    (d) =>
      (tab === 'Todos' || d.category === tab) &&
      (q === '' || (d.device + ' ' + d.manufacturer).toLowerCase().includes(q)),
  );
}

// How many drivers have each status text, in the order the texts first occur.
export function statusCounts(list: DriverEntry[]): [string, number][] {
  const counts = new Map<string, number>();
  for (const d of list) counts.set(d.status, (counts.get(d.status) ?? 0) + 1);
  return [...counts.entries()];
}

// Only an address that begins exactly so is sent; the engine decides the rest.
export const canDownload = (link: string) => link.startsWith('https://');

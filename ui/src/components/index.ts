export { Card } from './Card';
export { Sparkline } from './Sparkline';
export { StatCard } from './StatCard';
export { UsageBar } from './UsageBar';
export { Gauge } from './Gauge';
export { Badge, Dot } from './Badge';
export { ConfirmModal } from './ConfirmModal';
export { Loading, ErrorNotice } from './Notices';
export { CpuAdviceCard } from './CpuAdviceCard';

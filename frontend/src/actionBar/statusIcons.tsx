import type { StatusIcon } from './actionBarModel';

const line = {
  viewBox: '0 0 24 24',
  fill: 'none',
  stroke: 'currentColor',
  strokeWidth: 2,
  strokeLinecap: 'round' as const,
  strokeLinejoin: 'round' as const,
  'aria-hidden': true,
};

const PATHS: Record<Exclude<StatusIcon, 'loading'>, string> = {
  ready: 'M5 12.5l4.5 4.5L19 7.5',
  download: 'M12 4v11M7 10.5l5 5 5-5M5 20h14',
  update: 'M12 4v11M7 10.5l5 5 5-5M5 20h14',
  error: 'M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM12 7.5v5.5M12 16.5v.01',
  paused: 'M9 6v12M15 6v12',
};

export function StatusIconView({ icon }: { icon: StatusIcon }) {
  if (icon === 'loading') return <span className="spinner" aria-hidden="true" />;
  return (
    <svg {...line}>
      <path d={PATHS[icon]} />
    </svg>
  );
}

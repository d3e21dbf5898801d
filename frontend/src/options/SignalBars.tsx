import { signalLevel, signalTooltip } from './signal';
import { Tooltip } from '../look/Tooltip';

const BAR_HEIGHTS = [5, 8, 11, 14];

export function SignalBars({ bars, checking }: { bars: number; checking: boolean }) {
  const tooltip = signalTooltip(bars, checking);
  const className = checking ? 'signal-bars checking' : `signal-bars ${signalLevel(bars)}`;
  return (
    <Tooltip text={tooltip}>
      <span className={className} aria-label={`Signal: ${tooltip}`} role="img">
        {BAR_HEIGHTS.map((height, i) => (
          <span
            key={height}
            className={!checking && i + 1 <= bars ? 'signal-bar filled' : 'signal-bar'}
            style={{ height, animationDelay: `${i * 0.12}s` }}
          />
        ))}
      </span>
    </Tooltip>
  );
}

// Pictures from the portrait and item-icon services; one that fails to load leaves a placeholder.
// Preview mode sends no request off the machine, so it shows the placeholders.
import { useState } from 'react';
import { isPreview } from '../bridge/bridge';
import { itemIconUrl, nameInitial, portraitUrl } from './characterFormat';

export function Portrait({ name, className = 'character-portrait' }: { name: string; className?: string }) {
  const [failed, setFailed] = useState(isPreview);
  return (
    <div className={className}>
      <span className="portrait-initial" aria-hidden="true">
        {nameInitial(name)}
      </span>
      {!failed && <img src={portraitUrl(name)} alt="" loading="lazy" onError={() => setFailed(true)} />}
    </div>
  );
}

export function ItemIcon({ itemId }: { itemId: number }) {
  const [failed, setFailed] = useState(isPreview);
  if (failed) return <span className="item-icon-placeholder" aria-hidden="true" />;
  return <img className="item-icon" src={itemIconUrl(itemId)} alt="" loading="lazy" width={32} height={32} onError={() => setFailed(true)} />;
}

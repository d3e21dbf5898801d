// The right side bar: the player's characters, the launch character, details and reorder.
import { createPortal } from 'react-dom';
import type { AccountApi, AccountState, Character } from '../account/AccountApi';
import { useStore } from '../state/useStore';
import { CharacterModal } from './CharacterModal';
import type { CharacterDetails } from './CharacterDetails';
import type { LaunchCharacterChoice } from './LaunchCharacterChoice';
import { Portrait } from './Pictures';
import { ReorderDialog } from './ReorderDialog';
import type { ReorderDraft } from './ReorderDraft';
import { compactNumber } from './characterFormat';
import './characters.css';
import { Tooltip } from '../look/Tooltip';

interface CharacterListProps {
  account: AccountApi;
  accountState: AccountState;
  signedIn: boolean;
  choice: LaunchCharacterChoice;
  launchCharacter: Character | null;
  details: CharacterDetails;
  reorder: ReorderDraft;
}

export function CharacterList({ account, accountState, signedIn, choice, launchCharacter, details, reorder }: CharacterListProps) {
  const characters = signedIn ? accountState.characters : [];
  const detailsState = useStore(details);
  const reorderState = useStore(reorder);
  const choose = (id: number) => choice.choose(id, characters);
  const shown = characters.find((character) => character.id === detailsState.characterId) ?? null;

  return (
    <section className="characters-container" aria-labelledby="characters-title">
      <div className="characters-header">
        <h2 id="characters-title">My Characters</h2>
        {signedIn && characters.length > 0 && <span className="characters-total">{characters.length} total</span>}
      </div>
      {signedIn && (
        <div className="characters-toolbar">
          {characters.length > 1 && (
            <button type="button" className="characters-tool" onClick={() => reorder.open(characters)}>
              Reorder
            </button>
          )}
          <button
            type="button"
            className={`characters-tool${accountState.isLoading ? ' loading' : ''}`}
            disabled={accountState.isLoading}
            onClick={() => void account.refreshCharacters()}
          >
            Refresh
          </button>
        </div>
      )}
      {signedIn && characters.length > 0 && (
        <label className="launch-character">
          <span>Launch Character</span>
          <select value={launchCharacter?.id ?? ''} onChange={(event) => choose(Number(event.target.value))}>
            {characters.map((character) => (
              <option key={character.id} value={character.id}>
                {`${character.name} - Lv.${character.level} ${character.job}`}
              </option>
            ))}
          </select>
        </label>
      )}
      {characters.length === 0 ? (
        <EmptyList signedIn={signedIn} />
      ) : (
        <ul className="character-cards">
          {characters.map((character) => (
            <CharacterCard
              key={character.id}
              character={character}
              selected={character.id === launchCharacter?.id}
              onChoose={() => choose(character.id)}
              onDetails={() => void details.show(character.id)}
            />
          ))}
        </ul>
      )}
      {/* The dialogs sit over the whole window, above the side bar's own layer. */}
      {shown &&
        createPortal(
          <CharacterModal
            character={shown}
            characters={characters}
            details={details}
            state={detailsState}
            votePoints={typeof accountState.user?.votePoints === 'number' ? accountState.user.votePoints : 0}
          />,
          document.body,
        )}
      {reorderState.open && createPortal(<ReorderDialog draft={reorder} state={reorderState} />, document.body)}
    </section>
  );
}

function EmptyList({ signedIn }: { signedIn: boolean }) {
  if (!signedIn) return <p className="characters-empty">Sign in to view characters</p>;
  return (
    <div className="characters-empty">
      <p>No characters yet</p>
      <p className="characters-empty-hint">Create one in-game!</p>
    </div>
  );
}

interface CardProps {
  character: Character;
  selected: boolean;
  onChoose: () => void;
  onDetails: () => void;
}

function CharacterCard({ character, selected, onChoose, onDetails }: CardProps) {
  return (
    <li className={`character-card${selected ? ' selected-for-launch' : ''}`}>
      <Portrait name={character.name} />
      <span className="character-level">Lv.{character.level}</span>
      <div className="character-info">
        <span className="character-name">{character.name}</span>
        <span className="character-job">{character.job}</span>
        <span className="character-meso">{compactNumber(character.meso)}</span>
      </div>
      <div className="character-buttons">
        <Tooltip text={selected ? 'Selected for launch' : `Play ${character.name}`}>
          <button
            type="button"
            className="character-launch"
            disabled={selected}
            aria-label={selected ? `${character.name} selected for launch` : `Play ${character.name}`}
            onClick={onChoose}
          >
            {selected ? 'Selected' : 'Play'}
          </button>
        </Tooltip>
        <Tooltip text={`${character.name} details`}>
          <button type="button" className="character-details" aria-label={`${character.name} details`} onClick={onDetails}>
            ⋯
          </button>
        </Tooltip>
      </div>
    </li>
  );
}

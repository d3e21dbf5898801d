// The home views: status chips in the title bar, the announcements box and the vote button.
import { sitePage } from '../frame/links';
import type { WebReply } from '../bridge/records';
import type { Announcement, HomeState } from './HomeMonitor';
import { postAge } from './homeFormat';
import './home.css';
import { groupedNumber } from '../look/figures';
import { Tooltip } from '../look/Tooltip';

const STATUS_TEXT = { checking: 'Checking...', online: 'Online', offline: 'Offline' } as const;
const ANNOUNCEMENT_STEP_MS = 60;

export function ServerChips({ home }: { home: HomeState }) {
  return (
    <>
      <span className={`server-chip ${home.serverStatus}`}>
        <span className="server-dot" aria-hidden="true" />
        {STATUS_TEXT[home.serverStatus]}
      </span>
      {home.playerCount !== null && (
        <span className="players-chip">
          <PeopleIcon />
          {`${groupedNumber(home.playerCount)} online`}
        </span>
      )}
    </>
  );
}

function PeopleIcon() {
  return (
    <svg className="players-icon" viewBox="0 0 24 24" width="14" height="14" aria-hidden="true">
      <path fill="currentColor" d="M9 11a4 4 0 1 0 0-8 4 4 0 0 0 0 8zm7 0a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM9 13c-3.3 0-7 1.6-7 4v2h14v-2c0-2.4-3.7-4-7-4zm7 0c-.4 0-.8 0-1.2.1 1.3.9 2.2 2.2 2.2 3.9v2h5v-2c0-2.2-3.2-4-6-4z" />
    </svg>
  );
}

function BellIcon() {
  return (
    <svg className="announcements-icon" viewBox="0 0 24 24" width="16" height="16" aria-hidden="true">
      <path fill="currentColor" d="M12 22a2 2 0 0 0 2-2h-4a2 2 0 0 0 2 2zm6-6V11c0-3.1-1.6-5.6-4.5-6.3V4a1.5 1.5 0 0 0-3 0v.7C7.6 5.4 6 7.9 6 11v5l-2 2v1h16v-1z" />
    </svg>
  );
}

// Titles and excerpts are the service's texts: shown as text, and a click opens only our own
// site's page for the thread.
export function Announcements({ posts, onOpen }: { posts: Announcement[]; onOpen: (url: string) => void }) {
  if (posts.length === 0) return null;
  return (
    <section className="announcements-container" aria-labelledby="announcements-title">
      <header className="announcements-header">
        <BellIcon />
        <h2 id="announcements-title">Announcements</h2>
        <span className="announcements-badge">{`${posts.length} new`}</span>
      </header>
      <div className="announcements-list">
        {posts.map((post, index) => (
          <button
            key={`${post.threadId}-${index}`}
            type="button"
            className="announcement"
            style={{ animationDelay: `${index * ANNOUNCEMENT_STEP_MS}ms` }}
            onClick={() => onOpen(sitePage(`/forum/thread/${encodeURIComponent(String(post.threadId))}`))}
          >
            <Tooltip text={String(post.title ?? '')}>
              <span className="announcement-title">{String(post.title ?? '')}</span>
            </Tooltip>
            <span className="announcement-excerpt">{String(post.excerpt ?? '')}</span>
            <span className="announcement-meta">
              <span className="announcement-author">{String(post.authorName ?? '')}</span>
              <span className="announcement-age">{postAge(String(post.publishedAt ?? ''))}</span>
            </span>
          </button>
        ))}
      </div>
    </section>
  );
}

export function VoteButton({ voting, onOpen }: { voting: WebReply | null; onOpen: (url: string) => void }) {
  return (
    <button type="button" className="center-vote-btn" onClick={() => onOpen(sitePage('/login'))}>
      <span className="vote-label">Vote</span>
      {voting && <span className="vote-count">{`${String(voting.todayVotes ?? 0)}/${String(voting.maxDailyVP ?? 0)}`}</span>}
    </button>
  );
}

import type { GameFilesController, GameFilesState } from './GameFilesController';
import { formatSpeed, formatTime, percent, ratioPercent } from './formatters';

interface DownloadBannerProps {
  controller: GameFilesController;
  files: GameFilesState;
}

function Bar({ filled, paused, label }: { filled: number; paused?: boolean; label: string }) {
  return (
    <div
      className={`progress-track${paused ? ' paused' : ''}`}
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(filled)}
    >
      <div className="progress-fill" style={{ width: `${filled}%` }} />
    </div>
  );
}

function DownloadingBanner({ controller, files }: DownloadBannerProps) {
  const progress = files.downloadProgress;
  const filled = Math.min(100, percentOrZero(progress?.progress));
  // A paused run's events carry the last speed measured before the pause, which would read as
  // if it were still moving.
  const pace = files.isPaused
    ? 'Paused'
    : formatSpeed(progress?.speed) + (progress && progress.time_remaining > 0 ? ` - ${formatTime(progress.time_remaining)}` : '');
  return (
    <>
      <div className="banner-head">
        <span className="banner-title">{files.isPaused ? 'Download paused' : 'Downloading'}</span>
        <span className="banner-file">{progress?.file || 'Preparing...'}</span>
      </div>
      <Bar filled={filled} paused={files.isPaused} label="Download progress" />
      <div className="banner-foot">
        <span className="banner-speed">{pace}</span>
        <span className="banner-percent">{percent(progress?.progress)}%</span>
      </div>
      <div className="banner-actions">
        {files.isPaused ? (
          <button type="button" className="btn btn-small" disabled={files.isCancelling} onClick={() => void controller.resumeDownload()}>
            Resume
          </button>
        ) : (
          <button type="button" className="btn btn-small" disabled={files.isCancelling} onClick={() => void controller.pauseDownload()}>
            Pause
          </button>
        )}
        <button type="button" className="btn btn-small btn-danger" disabled={files.isCancelling} onClick={() => void controller.cancelDownload()}>
          {files.isCancelling ? 'Cancelling...' : 'Cancel'}
        </button>
      </div>
    </>
  );
}

function percentOrZero(value: number | undefined): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0;
}

function VerifyingBanner({ files }: { files: GameFilesState }) {
  const progress = files.verificationProgress;
  const filled = ratioPercent(progress?.current_file, progress?.total_files);
  return (
    <>
      <div className="banner-head">
        <span className="banner-title">Verifying files</span>
        <span className="banner-file">
          {progress ? `Checking ${progress.current_file} of ${progress.total_files} files` : 'Preparing...'}
        </span>
      </div>
      <Bar filled={filled} label="Verification progress" />
      <div className="banner-foot">
        <span />
        <span className="banner-percent">{Math.round(filled)}%</span>
      </div>
    </>
  );
}

export function DownloadBanner({ controller, files }: DownloadBannerProps) {
  if (files.state !== 'downloading' && files.state !== 'verifying') return null;
  return (
    <section className={`download-banner glass ${files.state}`} aria-label={files.state === 'downloading' ? 'Download' : 'File check'} aria-live="polite">
      {files.state === 'downloading' ? <DownloadingBanner controller={controller} files={files} /> : <VerifyingBanner files={files} />}
    </section>
  );
}

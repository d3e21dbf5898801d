// The daily log-in calendar of a signed-in player. The claim itself happens on the web site; a
// click on the claimable day only fetches the status again.
import { useEffect, useState } from 'react';
import type { WebReply } from '../bridge/records';
import { CYCLE_DAYS, bonusChips, countdownText, dailyLoginOf, dayView, questProgress, type DailyLogin } from './homeFormat';
import { Tooltip } from '../look/Tooltip';

function useCountdown(start: number): number {
  const [left, setLeft] = useState(start);
  useEffect(() => {
    setLeft(start);
    const timer = setInterval(() => setLeft((value) => Math.max(0, value - 1)), 1000);
    return () => clearInterval(timer);
  }, [start]);
  return left;
}

export function DailyLoginPanel({ status, onRefresh }: { status: WebReply; onRefresh: () => void }) {
  const login = dailyLoginOf(status);
  const left = useCountdown(login.timeUntilResetSeconds);
  return (
    <section className="daily-login" aria-labelledby="daily-login-title">
      <header className="daily-login-header">
        <h2 id="daily-login-title">Daily Login</h2>
        <span className="daily-login-cycle">{`Day ${login.currentCycleDay}/${CYCLE_DAYS}`}</span>
      </header>
      <p className="daily-login-countdown">{countdownText(left)}</p>
      <CalendarWeek label="Wk 1" first={1} login={login} onRefresh={onRefresh} />
      <CalendarWeek label="Wk 2" first={8} login={login} onRefresh={onRefresh} />
      <QuestBar label="Daily Quests" value={status.dailyQuests} />
      <QuestBar label="Weekly Quests" value={status.weeklyQuests} />
      <div className="daily-login-bonus">
        {bonusChips(status).map((chip) => (
          <span key={chip.text} className={`bonus-chip bonus-chip--${chip.style}`}>
            {chip.text}
          </span>
        ))}
      </div>
    </section>
  );
}

function CalendarWeek({ label, first, login, onRefresh }: { label: string; first: number; login: DailyLogin; onRefresh: () => void }) {
  const days = Array.from({ length: 7 }, (_, index) => dayView(first + index, login));
  return (
    <div className="daily-login-week">
      <span className="daily-login-week-label">{label}</span>
      {days.map((day) => {
        const classes = ['daily-login-day', ...(['claimed', 'current', 'future', 'missed', 'claimable'] as const).filter((key) => day[key])];
        return (
          <Tooltip key={day.day} text={day.tooltip}>
            <button type="button" className={classes.join(' ')} disabled={!day.claimable} onClick={onRefresh}>
              {day.claimed ? '✓' : day.day}
            </button>
          </Tooltip>
        );
      })}
    </div>
  );
}

function QuestBar({ label, value }: { label: string; value: unknown }) {
  const { completed, total, fraction } = questProgress(value);
  return (
    <div className="quest-bar">
      <span className="quest-bar-label">{label}</span>
      <div className="quest-bar-track">
        <div className="quest-bar-fill" style={{ width: `${fraction * 100}%` }} />
      </div>
      <span className="quest-bar-text">{`${completed}/${total}`}</span>
    </div>
  );
}

// The background is always the static picture; the switch only says so.
export function StaticBackgroundSwitch() {
  return (
    <label className="switch-row static-bg-toggle">
      <span>Static BG</span>
      <span className="switch">
        <input type="checkbox" role="switch" checked={false} disabled readOnly aria-label="Static BG" />
        <span className="switch-track" />
      </span>
    </label>
  );
}

export const bridge = window.__ZARN_BRIDGE__;

export function showBridge() {
  document.getElementById('bridge').textContent = bridge ? bridge.label : 'absent';
}

export function show(id, value) {
  document.getElementById(id).textContent = typeof value === 'string' ? value : JSON.stringify(value);
}

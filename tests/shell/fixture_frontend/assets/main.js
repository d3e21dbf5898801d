import { bridge, showBridge, show } from './shared.js';

showBridge();
// Test builds copy the console to the launcher's output, where a test sees each load.
console.info('Fixture page shown');

const call = (name, args) =>
  bridge.invoke(name, args).then(
    (value) => show('reply', value),
    (error) => show('error', typeof error === 'string' ? error : 'not a string: ' + String(error)));

document.getElementById('open-settings').addEventListener('click', () => call('open_settings_window'));
document.getElementById('call-unknown').addEventListener('click', () => call('no_such_command'));
document.getElementById('call-bad-args').addEventListener('click', () => call('launch_game', {}));
document.getElementById('emit').addEventListener('click', () =>
  bridge.emit('fixture-event', { text: 'from the page' }));

if (bridge) {
  bridge.listen('fixture-event', (payload) => show('event', payload));
}

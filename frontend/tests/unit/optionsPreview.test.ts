import { beforeEach, describe, expect, it } from 'vitest';
import { invoke } from '../../src/bridge/bridge';
import { removeStandIn } from '../support/unitBridge';

beforeEach(() => removeStandIn());

describe('preview substitutes of the options and settings', () => {
  it('keeps what the page saves for the life of the page, in both forms', async () => {
    const gamePath = 'C:\\Games\\Zarn';
    const options = await invoke('get_game_options', { gamePath });
    await invoke('set_game_options', { gamePath, options: { ...options, width: 2560, height: 1080 } });
    const config = await invoke('load_config', { gamePath });
    expect(config).toMatchObject({ width: 2560, height: 1080 });
    await invoke('save_config', { gamePath, config: { ...config, sleep_time: 120, enable_viewports: true } });
    expect(await invoke('get_game_options', { gamePath })).toMatchObject({ enable_viewports: true, width: 2560 });
    expect((await invoke('load_config', { gamePath })).sleep_time).toBe(120);
  });

  it('answers a catalog whose proxies may be probed, and remembers the selection', async () => {
    const gamePath = 'C:\\Games\\Zarn';
    const catalog = await invoke('get_server_catalog', { gamePath });
    expect(catalog.servers.filter((server) => server.probe).map((server) => server.kind)).toEqual(['proxy', 'proxy']);
    await invoke('set_server_selection', { gamePath, server: 2 });
    expect(await invoke('get_current_server', { gamePath })).toBe(2);
    expect(await invoke('add_antivirus_exclusion', { gamePath })).toBe('Exclusion added successfully.');
  });
});

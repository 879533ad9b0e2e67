import { installFakeHost } from '../../../shell/js/test/fakeHost.js';
import { Storage } from './SettingStorage.js';

const DEFAULT_FOLDER = '/home/u/Pictures/Lumivane';

describe('Storage', () => {
  let host;

  async function openStore(readAnswer, setAnswer = () => {
    throw 'no change expected';
  }) {
    host = installFakeHost({ handlers: { read_settings: readAnswer, set_setting: setAnswer } });
    const store = new Storage();
    await store.loaded;
    return store;
  }

  beforeEach(() => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    host.uninstall();
    vi.restoreAllMocks();
  });

  it('starts with no settings and the default folder when there is no file yet', async () => {
    const store = await openStore(() => ({ settings: {}, error: null, picture_folder: DEFAULT_FOLDER }));
    expect(store.get('img_folder')).toBeUndefined();
    expect(store.pictureFolder).toBe(DEFAULT_FOLDER);
    expect(store.loadError).toBeNull();
  });

  it('sends the one member it changes and then shows the file as the host left it', async () => {
    // Another process chose a folder after this page read the file.
    const store = await openStore(
      () => ({ settings: { loopcycle: '15' }, error: null, picture_folder: DEFAULT_FOLDER }),
      () => ({ settings: { img_folder: '/theirs', loopcycle: '30' }, error: null, picture_folder: '/theirs' }),
    );
    await store.set('loopcycle', '30');
    const sent = host.messages.filter((m) => m.cmd === 'set_setting');
    expect(sent).toHaveLength(1);
    expect(sent[0]).toMatchObject({ key: 'loopcycle', value: '30' });
    expect(Object.keys(sent[0]).sort()).toEqual(['callback', 'cmd', 'error', 'key', 'value']);
    expect(store.get('img_folder')).toBe('/theirs');
    expect(store.get('loopcycle')).toBe('30');
    expect(store.pictureFolder).toBe('/theirs');
  });

  it('keeps nothing in place of a file it cannot read, and shows why', async () => {
    const reason = 'failed to read `/c/appconf`: it is larger than 64 MiB';
    const store = await openStore(
      () => ({ settings: null, error: reason, picture_folder: DEFAULT_FOLDER }),
      () => {
        throw reason;
      },
    );
    expect(store.storageObj).toBeUndefined();
    expect(store.get('img_folder')).toBeUndefined();
    expect(store.loadError).toBe(reason);
    await expect(store.set('img_folder', '/pics')).rejects.toBe(reason);
    expect(store.storageObj).toBeUndefined();
    expect(store.loadError).toBe(reason);
  });

  it('leaves what it shows as it was when a change fails', async () => {
    const store = await openStore(
      () => ({ settings: { img_folder: '/a' }, error: null, picture_folder: '/a' }),
      () => {
        throw 'failed to write `/c/appconf`: No space left on device';
      },
    );
    await expect(store.set('img_folder', '/b')).rejects.toMatch(/No space left/);
    expect(store.get('img_folder')).toBe('/a');
    expect(store.pictureFolder).toBe('/a');
  });

  it('counts a failed read as a failure, not as a new installation', async () => {
    const store = await openStore(() => {
      throw 'command read_settings not found';
    });
    expect(store.settled).toBe(true);
    expect(store.storageObj).toBeUndefined();
    expect(store.loadError).toBe('command read_settings not found');
  });
});

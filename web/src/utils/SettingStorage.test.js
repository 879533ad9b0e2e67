import { installFakeHost } from '../../../shell/js/test/fakeHost.js';
import { fileHandlers } from '../testing/fakeFiles.js';
import { Storage } from './SettingStorage.js';

describe('Storage', () => {
  let host;
  let files;
  let failWrites;

  async function openStore(initial, name = 'appconf') {
    files = initial === undefined ? {} : { [name]: initial };
    failWrites = [];
    host = installFakeHost({ handlers: fileHandlers(files, { failWrites }) });
    const store = new Storage(name);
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

  it('starts empty without a file and creates it with exactly the members set, in order', async () => {
    const store = await openStore(undefined);
    expect(store.get('img_folder')).toBeUndefined();

    await store.set('img_folder', 'C:\\Walls');
    expect(files.appconf).toBe('{"img_folder":"C:\\\\Walls"}');
    await store.set('loopcycle', '30');
    expect(files.appconf).toBe('{"img_folder":"C:\\\\Walls","loopcycle":"30"}');

    const writes = host.requests('Fs', 'writeFile');
    expect(writes).toHaveLength(2);
    expect(writes[0].message).toMatchObject({ path: 'appconf', options: { dir: 'AppData' } });
    expect(host.requests('Fs', 'readTextFile')[0].message).toMatchObject({ path: 'appconf', options: { dir: 'AppData' } });
  });

  it('keeps the file order, unknown members and their values, and replaces a value in place', async () => {
    const store = await openStore('{ "loopcycle": "15",\n "theme": {"a": [1, 2]}, "img_folder": "/old" }');
    expect(store.get('loopcycle')).toBe('15');

    await store.set('img_folder', '/new');
    expect(files.appconf).toBe('{"loopcycle":"15","theme":{"a":[1,2]},"img_folder":"/new"}');
    await store.set('loopcycle', '60');
    expect(files.appconf).toBe('{"loopcycle":"60","theme":{"a":[1,2]},"img_folder":"/new"}');
  });

  it('loads an empty text as an empty object', async () => {
    const store = await openStore('');
    await store.set('loopcycle', '5');
    expect(files.appconf).toBe('{"loopcycle":"5"}');
  });

  it.each([['{"img_folder": '], ['not json'], ['   '], ['["/pics"]'], ['"text"'], ['null'], ['42']])(
    'never rewrites a file whose text is not a JSON object: %j',
    async (text) => {
      const store = await openStore(text);
      expect(store.storageObj).toBeUndefined();
      expect(store.get('img_folder')).toBeUndefined();
      await expect(store.set('img_folder', '/pics')).rejects.toThrow(/not loaded/);
      expect(host.requests('Fs', 'writeFile')).toHaveLength(0);
      expect(files.appconf).toBe(text);
    },
  );

  it('fails a set made before the first read is answered, and succeeds after', async () => {
    let answerRead;
    files = { appconf: '{"img_folder":"/a"}' };
    host = installFakeHost({
      handlers: { ...fileHandlers(files), 'Fs.readTextFile': () => new Promise((r) => (answerRead = r)) },
    });
    const store = new Storage('appconf');
    await host.settle();

    await expect(store.set('loopcycle', '5')).rejects.toThrow(/not loaded/);
    expect(host.requests('Fs', 'writeFile')).toHaveLength(0);

    answerRead(files.appconf);
    await store.loaded;
    await store.set('loopcycle', '5');
    expect(files.appconf).toBe('{"img_folder":"/a","loopcycle":"5"}');
  });

  it('keeps a value whose write failed in memory and writes it with the next successful set', async () => {
    const store = await openStore('{"img_folder":"/a"}');
    failWrites.push('appconf');
    await expect(store.set('img_folder', '/b')).rejects.toBe('write failed: appconf');
    expect(store.get('img_folder')).toBe('/b');
    expect(files.appconf).toBe('{"img_folder":"/a"}');

    failWrites.length = 0;
    await store.set('loopcycle', '30');
    expect(files.appconf).toBe('{"img_folder":"/b","loopcycle":"30"}');
  });

  it('names a store without a name "default"', async () => {
    const store = await openStore(undefined, '');
    expect(store.storeName).toBe('default');
    await store.set('k', 'v');
    expect(files.default).toBe('{"k":"v"}');
  });
});

import '../testing/fluentDom.js';
import '../fluent.js';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { installFakeHost } from '../../../shell/js/test/fakeHost.js';
import { DEFAULT_PICTURE_FOLDER, settingsHandlers } from '../testing/fakeSettings.js';
import { capturePageOutput, settle, tearDown } from '../testing/render.jsx';
import { HELP_URL } from '../utils/sites.js';

describe('Settings', () => {
  let host;
  let file;
  let loginStart;
  let chosenFolder;
  let Setting;

  const field = () => document.querySelector('fluent-text-field');
  const select = () => document.querySelector('fluent-select');
  const toggle = () => document.querySelector('fluent-switch');
  const commands = (prefix) => host.messages.filter((m) => m.cmd.startsWith(prefix)).map((m) => m.cmd);
  const changes = () => host.messages.filter((m) => m.cmd === 'set_setting').map((m) => [m.key, m.value]);

  // Loads the page code the way the application does (the settings file and the login-start
  // state are read when the module loads), then shows the page. `settings` is the file's object;
  // without it there is no file yet.
  async function openPage(settings = {}, error = null) {
    file = { ...file, settings, error };
    host = installFakeHost({
      handlers: {
        ...settingsHandlers(file),
        'Dialog.openDialog': () => chosenFolder(),
        'Shell.open': (m) => {
          if (!m.path) throw 'cannot open an empty path';
          return null;
        },
        'plugin:autostart|is_enabled': () => {
          if (loginStart.unknown) throw 'no answer';
          return loginStart.enabled;
        },
        'plugin:autostart|enable': () => loginStart.change(true),
        'plugin:autostart|disable': () => loginStart.change(false),
      },
    });
    vi.resetModules();
    Setting = (await import('./Setting.jsx')).default;
    const { SettingStorage } = await import('../utils/SettingStorage.js');
    await SettingStorage.loaded;
    await host.settle();
    render(<Setting />);
    await settle(host, act);
  }

  // Picks an option the way a user does: open the select, click the option.
  async function pick(label) {
    fireEvent.click(select());
    const option = [...document.querySelectorAll('fluent-option')].find((o) => o.textContent.trim() === label);
    fireEvent.click(option);
    await settle(host, act);
  }

  beforeEach(() => {
    file = {};
    chosenFolder = () => '/home/u/Pictures/Walls';
    loginStart = {
      enabled: false,
      change(on) {
        this.enabled = on;
        return null;
      },
    };
    capturePageOutput();
  });
  afterEach(() => tearDown(host));

  describe('the interval', () => {
    it.each([
      ['nothing stored', undefined, '15', '15min'],
      ['"5" stored', { loopcycle: '5' }, '5', '5min'],
      ['"60" stored', { loopcycle: '60' }, '60', '1hour'],
      ['a value of no option', { loopcycle: '7' }, '15', '15min'],
    ])('shows with %s', async (_case, settings, value, label) => {
      await openPage(settings);
      expect(select().value).toBe(value);
      expect(select().displayValue).toBe(label);
      expect(changes()).toEqual([]);
    });

    it('stores a picked option as text and nothing for the option already shown', async () => {
      await openPage({ img_folder: '/p' });
      // The rotation runs every 15 minutes with nothing stored: that is no change.
      await pick('15min');
      expect(changes()).toEqual([]);

      await pick('5min');
      expect(file.settings).toEqual({ img_folder: '/p', loopcycle: '5' });
      await pick('30min');
      expect(file.settings).toEqual({ img_folder: '/p', loopcycle: '30' });
      await pick('1hour');
      expect(changes()).toEqual([['loopcycle', '5'], ['loopcycle', '30'], ['loopcycle', '60']]);
      expect(select().value).toBe('60');
    });

    it('shows what the file holds after its own change, another process\'s folder included', async () => {
      await openPage({ loopcycle: '15' });
      expect(field().value).toBe(DEFAULT_PICTURE_FOLDER);
      file.settings = { img_folder: '/theirs', loopcycle: '15' };
      await pick('30min');
      expect(file.settings).toEqual({ img_folder: '/theirs', loopcycle: '30' });
      expect(field().value).toBe('/theirs');
    });

    it('shows a failed save and then the interval the file kept', async () => {
      await openPage({ loopcycle: '30' });
      file.failChange = 'failed to write `appconf`: No space left on device';
      await pick('15min');
      expect(window.alert).toHaveBeenCalledWith(file.failChange);
      expect(select().value).toBe('30');
      expect(file.settings).toEqual({ loopcycle: '30' });
    });
  });

  describe('a settings file that cannot be read', () => {
    const reason = 'failed to read `appconf`: the file is not valid UTF-8 text';

    it('shows why, shows the folder in use, and changes nothing', async () => {
      await openPage(null, reason);
      expect(screen.getByRole('alert').textContent).toContain(reason);
      expect(field().value).toBe(DEFAULT_PICTURE_FOLDER);
      await pick('30min');
      expect(window.alert).toHaveBeenCalledWith(reason);
      expect(file.settings).toBeNull();
    });

    it('shows no failure for a file that is readable', async () => {
      await openPage({});
      expect(screen.queryByRole('alert')).toBeNull();
    });
  });

  describe('the picture folder', () => {
    it('shows the stored folder and stores a chosen one at once', async () => {
      await openPage({ loopcycle: '15', img_folder: '/old' });
      expect(field().value).toBe('/old');

      fireEvent.click(field());
      await settle(host, act);
      expect(host.requests('Dialog', 'openDialog').map((m) => m.message.options)).toEqual([{ directory: true }]);
      expect(field().value).toBe('/home/u/Pictures/Walls');
      expect(changes()).toEqual([['img_folder', '/home/u/Pictures/Walls']]);
      expect(file.settings).toEqual({ loopcycle: '15', img_folder: '/home/u/Pictures/Walls' });
    });

    it.each([
      ['cancelled', () => null, undefined],
      ['failing', () => { throw 'no dialog'; }, 'no dialog'],
    ])('changes nothing when the dialog is %s', async (_case, answer, logged) => {
      chosenFolder = answer;
      await openPage({ img_folder: '/old' });
      fireEvent.click(field());
      await settle(host, act);
      expect(field().value).toBe('/old');
      expect(changes()).toEqual([]);
      expect(window.alert).not.toHaveBeenCalled();
      if (logged) expect(console.error).toHaveBeenCalledWith('folder dialog error', logged);
    });

    it('opens the folder with the system, and shows a failure in JSON form', async () => {
      await openPage({ img_folder: 'C:\\Walls' });
      fireEvent.click(document.querySelector('.folder-open'));
      await settle(host, act);
      expect(host.requests('Shell', 'open').map((m) => m.message.path)).toEqual(['C:\\Walls']);
      expect(window.alert).not.toHaveBeenCalled();

      cleanup();
      await openPage({ img_folder: '' });
      fireEvent.click(document.querySelector('.folder-open'));
      await settle(host, act);
      expect(window.alert).toHaveBeenCalledWith('"cannot open an empty path"');
    });
  });

  describe('start at login', () => {
    it('shows the state and sends enable or disable for a click only', async () => {
      loginStart.enabled = true;
      await openPage();
      expect(toggle().checked).toBe(true);
      expect(commands('plugin:')).toEqual(['plugin:autostart|is_enabled', 'plugin:autostart|is_enabled']);

      fireEvent.click(toggle());
      await settle(host, act);
      expect(loginStart.enabled).toBe(false);
      fireEvent.click(toggle());
      await settle(host, act);
      expect(loginStart.enabled).toBe(true);
      expect(commands('plugin:').slice(2)).toEqual(['plugin:autostart|disable', 'plugin:autostart|enable']);
    });

    // The state before, what the query answers after the failure (undefined: the query fails too).
    it.each([
      ['enable', false, false],
      ['disable', true, true],
      ['enable, and the state cannot be asked', false, undefined],
    ])('puts the switch back to the real state and says why when %s fails', async (_case, before, after) => {
      loginStart.enabled = before;
      await openPage();
      loginStart.change = () => {
        throw 'cannot write the login-start entry';
      };
      loginStart.unknown = after === undefined;
      fireEvent.click(toggle());
      expect(toggle().checked).toBe(!before);
      await settle(host, act);
      expect(toggle().checked).toBe(before);
      expect(window.alert).toHaveBeenCalledWith('cannot write the login-start entry');
      expect(console.error).toHaveBeenCalledWith('autostart change error', 'cannot write the login-start entry');

      // The switch still works afterwards.
      loginStart.change = function change(on) {
        this.enabled = on;
        return null;
      };
      loginStart.unknown = false;
      fireEvent.click(toggle());
      await settle(host, act);
      expect(loginStart.enabled).toBe(!before);
      expect(toggle().checked).toBe(!before);
    });

    it('shows the last known state at once on a revisit, then the answer of its own query', async () => {
      loginStart.enabled = true;
      await openPage();
      cleanup();
      loginStart.enabled = false;
      render(<Setting />);
      expect(toggle().checked).toBe(true);
      await settle(host, act);
      expect(toggle().checked).toBe(false);
    });
  });

  it('links the help document for the system browser', async () => {
    await openPage();
    const link = screen.getByText(HELP_URL);
    expect(link.getAttribute('href')).toBe(HELP_URL);
    expect(link.getAttribute('target')).toBe('_blank');
  });
});

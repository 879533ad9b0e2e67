import '../testing/fluentDom.js';
import '../fluent.js';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { installFakeHost } from '../../../shell/js/test/fakeHost.js';
import { fileHandlers } from '../testing/fakeFiles.js';
import { capturePageOutput, settle, tearDown } from '../testing/render.jsx';
import { HELP_URL } from '../utils/sites.js';

describe('Settings', () => {
  let host;
  let files;
  let failWrites;
  let loginStart;
  let chosenFolder;
  let Setting;

  const field = () => document.querySelector('fluent-text-field');
  const select = () => document.querySelector('fluent-select');
  const toggle = () => document.querySelector('fluent-switch');
  const commands = (prefix) => host.messages.filter((m) => m.cmd.startsWith(prefix)).map((m) => m.cmd);

  // Loads the page code the way the application does (the settings file and the login-start
  // state are read when the module loads), then shows the page.
  async function openPage(appconf) {
    files = appconf === undefined ? {} : { appconf };
    host = installFakeHost({
      handlers: {
        ...fileHandlers(files, { failWrites }),
        'Dialog.openDialog': () => chosenFolder(),
        'Shell.open': (m) => {
          if (!m.path) throw 'cannot open an empty path';
          return null;
        },
        'plugin:autostart|is_enabled': () => loginStart.enabled,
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
    failWrites = [];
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
      ['nothing stored', undefined, '5', '5min'],
      ['"30" stored', '{"loopcycle":"30"}', '30', '30min'],
      ['"60" stored', '{"loopcycle":"60"}', '60', '1hour'],
      ['a value of no option', '{"loopcycle":"7"}', '5', '5min'],
    ])('shows with %s', async (_case, appconf, value, label) => {
      await openPage(appconf);
      expect(select().value).toBe(value);
      expect(select().displayValue).toBe(label);
      expect(host.requests('Fs', 'writeFile')).toEqual([]);
    });

    it('stores a picked option as text and nothing for the option already shown', async () => {
      await openPage('{"img_folder":"/p"}');
      await pick('5min');
      expect(host.requests('Fs', 'writeFile')).toEqual([]);

      await pick('30min');
      expect(files.appconf).toBe('{"img_folder":"/p","loopcycle":"30"}');
      await pick('1hour');
      expect(files.appconf).toBe('{"img_folder":"/p","loopcycle":"60"}');
      expect(select().value).toBe('60');
    });

    it.each([
      ['the settings file does not parse', '{"img_folder":', [], 'the settings file "appconf" is not loaded'],
      ['the write fails', '{}', ['appconf'], 'write failed: appconf'],
    ])('shows a failed save when %s and keeps the choice', async (_case, appconf, failing, text) => {
      failWrites.push(...failing);
      await openPage(appconf);
      await pick('15min');
      expect(window.alert).toHaveBeenCalledWith(text);
      expect(select().value).toBe('15');
      expect(files.appconf).toBe(appconf);
    });
  });

  describe('the picture folder', () => {
    it('shows the stored folder and stores a chosen one at once', async () => {
      await openPage('{"loopcycle":"15","img_folder":"/old"}');
      expect(field().value).toBe('/old');

      fireEvent.click(field());
      await settle(host, act);
      expect(host.requests('Dialog', 'openDialog').map((m) => m.message.options)).toEqual([{ directory: true }]);
      expect(field().value).toBe('/home/u/Pictures/Walls');
      expect(files.appconf).toBe('{"loopcycle":"15","img_folder":"/home/u/Pictures/Walls"}');
    });

    it.each([
      ['cancelled', () => null, undefined],
      ['failing', () => { throw 'no dialog'; }, 'no dialog'],
    ])('changes nothing when the dialog is %s', async (_case, answer, logged) => {
      chosenFolder = answer;
      await openPage('{"img_folder":"/old"}');
      fireEvent.click(field());
      await settle(host, act);
      expect(field().value).toBe('/old');
      expect(host.requests('Fs', 'writeFile')).toEqual([]);
      expect(window.alert).not.toHaveBeenCalled();
      if (logged) expect(console.error).toHaveBeenCalledWith('folder dialog error', logged);
    });

    it('opens the folder with the system, and shows a failure in JSON form', async () => {
      await openPage('{"img_folder":"C:\\\\Walls"}');
      fireEvent.click(document.querySelector('.folder-open'));
      await settle(host, act);
      expect(host.requests('Shell', 'open').map((m) => m.message.path)).toEqual(['C:\\Walls']);
      expect(window.alert).not.toHaveBeenCalled();

      cleanup();
      await openPage(undefined);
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

    it('leaves the switch where the user put it when the change fails, and shows the real state next visit', async () => {
      await openPage();
      loginStart.change = () => {
        throw 'cannot write the login-start entry';
      };
      fireEvent.click(toggle());
      await settle(host, act);
      expect(toggle().checked).toBe(true);
      expect(console.error).toHaveBeenCalledWith('autostart change error', 'cannot write the login-start entry');
      expect(window.alert).not.toHaveBeenCalled();

      cleanup();
      render(<Setting />);
      await settle(host, act);
      expect(toggle().checked).toBe(false);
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

// The Settings page: picture folder, rotation interval, start at login and the help document.
// Folder and interval live in the settings file; start at login in the shell's login-start entry.
import { useEffect, useRef, useState } from 'react';
import { autostart, dialog, shell } from '@lumivane/api';
import { FolderIcon } from '../components/icons.jsx';
import { SettingStorage, SETTING_KEYS } from '../utils/SettingStorage.js';
import { failureText, jsonText } from '../utils/errors.js';
import { pressable } from '../utils/pressable.js';
import { HELP_URL } from '../utils/sites.js';
import { DEFAULT_LOOP_MINUTES } from '../utils/lvUtils.js';
import './Setting.css';

/** The interval choices: label and stored minutes. */
export const LOOP_CYCLE_OPTIONS = Object.freeze([
  { label: '5min', value: '5' },
  { label: '15min', value: '15' },
  { label: '30min', value: '30' },
  { label: '1hour', value: '60' },
]);

// The last known login-start state; it outlives the page's visits, so a revisit shows it at once.
let initialAutoStartState = false;

autostart.isEnabled().then(
  (enabled) => {
    initialAutoStartState = enabled;
  },
  (err) => console.error('autostart state error', err),
);

// Stores one setting; `shown` then takes what the file holds, the change or, when it failed, the
// value the file kept.
function saveSetting(key, value, shown) {
  SettingStorage.set(key, value)
    .catch((err) => alert(failureText(err)))
    .finally(shown);
}

// Runs `listener` for the custom element's `type` events: React 17 does not deliver their
// change events to props.
function useElementEvent(ref, type, listener) {
  const latest = useRef(listener);
  latest.current = listener;
  useEffect(() => {
    const el = ref.current;
    const handler = (e) => latest.current(e);
    el.addEventListener(type, handler);
    return () => el.removeEventListener(type, handler);
  }, [ref, type]);
}

export default function Setting() {
  // The folder in use: the chosen one, or where pictures go while none is chosen.
  const [folder, setFolder] = useState(() => SettingStorage.pictureFolder);
  const [loopCycle, setLoopCycle] = useState(() => SettingStorage.get(SETTING_KEYS.loopCycle) || '');
  const [autoStartState, setAutoStartState] = useState(initialAutoStartState);
  const folderField = useRef(null);
  const cycleSelect = useRef(null);
  const autoStartSwitch = useRef(null);
  // Set while the page itself moves the switch, whose element then reports a change too.
  const applyingSwitch = useRef(false);

  // Cleared when the page goes, so that late answers move no switch.
  const shown = useRef(true);

  // Asks for the login-start state and shows it; `otherwise` runs when the query fails.
  const showRealAutoStart = (otherwise = () => {}) => {
    autostart.isEnabled().then(
      (enabled) => {
        initialAutoStartState = enabled;
        if (shown.current) setAutoStartState(enabled);
      },
      (err) => {
        console.error('autostart state error', err);
        otherwise();
      },
    );
  };

  useEffect(() => {
    shown.current = true;
    showRealAutoStart();
    return () => {
      shown.current = false;
    };
  }, []);

  // The elements' shown values are properties, not attributes, once the user has touched them.
  useEffect(() => {
    folderField.current.value = folder;
  }, [folder]);

  useEffect(() => {
    const select = cycleSelect.current;
    // With no interval stored the rotation runs at its default, and that is what shows.
    select.value = LOOP_CYCLE_OPTIONS.some((o) => o.value === loopCycle) ? loopCycle : String(DEFAULT_LOOP_MINUTES);
  }, [loopCycle]);

  useEffect(() => {
    applyingSwitch.current = true;
    autoStartSwitch.current.checked = autoStartState;
    applyingSwitch.current = false;
  }, [autoStartState]);

  // After its own change the page shows what the file holds, other windows' changes included.
  const showStored = () => {
    setFolder(SettingStorage.pictureFolder);
    setLoopCycle(SettingStorage.get(SETTING_KEYS.loopCycle) || '');
  };

  const selectDirectory = () => {
    dialog.open({ directory: true }).then(
      (path) => {
        if (!path) return;
        setFolder(path);
        saveSetting(SETTING_KEYS.imgFolder, path, showStored);
      },
      (err) => console.error('folder dialog error', err),
    );
  };

  const openFolder = () => {
    shell.open(folder).catch((err) => alert(jsonText(err)));
  };

  // The select reports a change only for a choice other than the one shown.
  const changeCycle = (e) => {
    const value = e.target.value;
    console.log(value);
    setLoopCycle(value);
    saveSetting(SETTING_KEYS.loopCycle, value, showStored);
  };

  // The switch has already flipped itself; its new position decides. A change that fails says
  // so, and the switch goes back to what the system really holds (the last known state when even
  // that cannot be asked).
  const handleAutoStart = () => {
    if (applyingSwitch.current) return;
    const el = autoStartSwitch.current;
    const on = el.checked;
    setAutoStartState(on);
    (on ? autostart.enable() : autostart.disable()).then(
      () => {
        initialAutoStartState = el.checked;
      },
      (err) => {
        console.error('autostart change error', err);
        alert(failureText(err));
        showRealAutoStart(() => {
          if (shown.current) setAutoStartState(initialAutoStartState);
        });
      },
    );
  };

  useElementEvent(cycleSelect, 'change', changeCycle);
  useElementEvent(autoStartSwitch, 'change', handleAutoStart);

  return (
    <div className="setting">
      {SettingStorage.loadError && (
        <div className="setting-error" role="alert">
          设置文件无法读取，设置不会被保存：{SettingStorage.loadError}
        </div>
      )}
      <fluent-card class="setting-card">
        <span>图片保存位置</span>
        <div className="folder-picker">
          <fluent-text-field
            ref={folderField}
            size="32"
            onClick={selectDirectory}
            onKeyDown={(e) => e.key === 'Enter' && selectDirectory()}
          ></fluent-text-field>
          <FolderIcon className="folder-open" size={28} {...pressable(openFolder, 'open folder')} />
        </div>
      </fluent-card>
      <fluent-card class="setting-card">
        <span>切换间隔</span>
        <fluent-select ref={cycleSelect}>
          {LOOP_CYCLE_OPTIONS.map((o) => (
            <fluent-option key={o.value} value={o.value}>
              {o.label}
            </fluent-option>
          ))}
        </fluent-select>
      </fluent-card>
      <fluent-card class="setting-card">
        <span>开机启动</span>
        <fluent-switch ref={autoStartSwitch}></fluent-switch>
      </fluent-card>
      <fluent-card class="setting-card">
        <span>帮助</span>
        <a href={HELP_URL} target="_blank" rel="noreferrer">
          {HELP_URL}
        </a>
      </fluent-card>
    </div>
  );
}

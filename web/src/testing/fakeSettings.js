// Test helper: fake-host handlers for the settings file commands over an in-memory file.
//
// `file.settings` is the file's object (null: a file that exists but cannot be used, with
// `file.error` saying why); `file.failChange` makes the next changes fail with that text. A
// change sets one member of the object as it is at that moment, as the host does.

export const DEFAULT_PICTURE_FOLDER = '/home/u/Pictures/Lumivane';

function view(file) {
  const folder = file.settings && file.settings.img_folder;
  return {
    settings: file.settings,
    error: file.error || null,
    picture_folder: typeof folder === 'string' ? folder : DEFAULT_PICTURE_FOLDER,
  };
}

export function settingsHandlers(file) {
  return {
    read_settings: () => view(file),
    set_setting: ({ key, value }) => {
      if (file.settings === null) throw file.error;
      if (file.failChange) throw file.failChange;
      file.settings = { ...file.settings, [key]: value };
      return view(file);
    },
  };
}

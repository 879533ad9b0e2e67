// Controls drawn as icons and pictures are buttons for the keyboard too: Tab reaches them and
// Enter or Space presses them, as either does a real button.

/** Whether a key event presses a button. */
export function isPressKey(e) {
  return e.key === 'Enter' || e.key === ' ';
}

/** Props that make an element a button: focusable, named `label`, pressed by click or key. */
export function pressable(onPress, label) {
  return {
    role: 'button',
    tabIndex: 0,
    'aria-label': label,
    onClick: onPress,
    onKeyDown: (e) => {
      if (!isPressKey(e)) return;
      // Space would otherwise scroll the page it is pressed in.
      e.preventDefault();
      onPress(e);
    },
  };
}

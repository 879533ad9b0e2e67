// The application's vector icons. Sizes come from the caller (or CSS); strokes and fills use
// the current text colour unless the look asks for a fixed one.

function Svg({ viewBox = '0 0 24 24', size = '1em', children, ...rest }) {
  return (
    <svg
      viewBox={viewBox}
      width={size}
      height={size}
      aria-hidden={rest.role ? undefined : 'true'}
      focusable={rest.tabIndex === undefined ? 'false' : undefined}
      {...rest}
    >
      {children}
    </svg>
  );
}

const stroke = { fill: 'none', stroke: 'currentColor', strokeWidth: 1.6, strokeLinecap: 'round', strokeLinejoin: 'round' };

export function MinimizeIcon() {
  return (
    <Svg>
      <path d="M5 12h14" {...stroke} />
    </Svg>
  );
}

/** A window outline with a thick top edge. */
export function MaximizeIcon() {
  return (
    <Svg>
      <rect x="5" y="5" width="14" height="14" {...stroke} />
      <rect x="5" y="5" width="14" height="3" fill="currentColor" />
    </Svg>
  );
}

/** Two overlapping window outlines. */
export function RestoreIcon() {
  return (
    <Svg>
      <path d="M9 8V5h10v10h-3" {...stroke} />
      <rect x="5" y="8" width="11" height="11" {...stroke} />
    </Svg>
  );
}

export function CloseIcon() {
  return (
    <Svg>
      <path d="M6 6l12 12M18 6L6 18" {...stroke} />
    </Svg>
  );
}

export function PrevIcon(props) {
  return (
    <Svg {...props}>
      <path d="M6 5h2.2v14H6zM19 5v14L9.5 12z" fill="currentColor" />
    </Svg>
  );
}

export function NextIcon(props) {
  return (
    <Svg {...props}>
      <path d="M15.8 5H18v14h-2.2zM5 5v14l9.5-7z" fill="currentColor" />
    </Svg>
  );
}

/** A filled circle with a triangle pointing right. */
export function PlayIcon(props) {
  return (
    <Svg {...props}>
      <circle cx="12" cy="12" r="11" fill="#000000" />
      <path d="M9.5 7.5v9l7-4.5z" fill="#ffffff" />
    </Svg>
  );
}

/** A circle with a square in it. */
export function PauseIcon(props) {
  return (
    <Svg {...props}>
      <circle cx="12" cy="12" r="10.5" {...stroke} />
      <rect x="8.5" y="8.5" width="7" height="7" rx="1" fill="currentColor" />
    </Svg>
  );
}

/** A loop of two arrows: list order. */
export function LoopIcon(props) {
  return (
    <Svg {...props}>
      <path d="M4 12V9.5A2.5 2.5 0 0 1 6.5 7H19M16 4l3 3-3 3M20 12v2.5a2.5 2.5 0 0 1-2.5 2.5H5M8 20l-3-3 3-3" {...stroke} />
    </Svg>
  );
}

/** Two crossing arrows: random order. */
export function ShuffleIcon(props) {
  return (
    <Svg {...props}>
      <path d="M3 7h3.5c5 0 6 10 11 10H21M3 17h3.5c5 0 6-10 11-10H21M18 4l3 3-3 3M18 14l3 3-3 3" {...stroke} />
    </Svg>
  );
}

/** A landscape picture: a frame with a sun and mountains. */
export function PictureIcon(props) {
  return (
    <Svg viewBox="0 0 80 45" width={80} height={45} {...props}>
      <rect x="0.5" y="0.5" width="79" height="44" rx="4" fill="#f1f3f4" stroke="#d4d4d4" />
      <circle cx="58" cy="13" r="5" fill="#c6c6c6" />
      <path d="M10 39l17-20 11 12 8-7 24 15z" fill="#c6c6c6" />
    </Svg>
  );
}

export function BinIcon(props) {
  return (
    <Svg {...props}>
      <path d="M4.5 7h15M9.5 7V4.5h5V7M6.5 7l1 12.5h9l1-12.5M10 10.5v6M14 10.5v6" {...stroke} />
    </Svg>
  );
}

export function FolderIcon(props) {
  return (
    <Svg {...props}>
      <path d="M3 6.5A1.5 1.5 0 0 1 4.5 5h4.7l2 2h8.3A1.5 1.5 0 0 1 21 8.5v9a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 17.5z" fill="currentColor" />
    </Svg>
  );
}

/** A globe: the icon of a site whose own icon is unavailable. */
export function DefaultSiteIcon(props) {
  return (
    <Svg {...props}>
      <circle cx="12" cy="12" r="9" {...stroke} stroke="#5f6368" />
      <path d="M3 12h18M12 3c2.5 2.6 3.8 5.6 3.8 9s-1.3 6.4-3.8 9c-2.5-2.6-3.8-5.6-3.8-9S9.5 5.6 12 3z" {...stroke} stroke="#5f6368" />
    </Svg>
  );
}

/** A magnifier, drawn on a 64 by 64 canvas. */
export function MagnifierIcon(props) {
  return (
    <Svg viewBox="0 0 64 64" {...props}>
      <circle cx="27" cy="27" r="17" fill="none" stroke="#666" strokeWidth="6" />
      <path d="M40 40l16 16" stroke="#666" strokeWidth="7" strokeLinecap="round" />
    </Svg>
  );
}

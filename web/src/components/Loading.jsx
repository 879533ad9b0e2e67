// The loading overlay, rendered into the page entry's own "loading" element, apart from the
// application's render root, so any code can show it without a place in the component tree.
import ReactDOM from 'react-dom';

const DOTS = 8;

function LoadingOverlay() {
  return (
    <div className="loading-container">
      <div className="lds-roller">
        {Array.from({ length: DOTS }, (_, i) => (
          <div key={i} />
        ))}
      </div>
    </div>
  );
}

function mountPoint() {
  return document.getElementById('loading');
}

const Loading = {
  /** Shows the overlay; showing it again while shown changes nothing. */
  show() {
    const el = mountPoint();
    if (el) ReactDOM.render(<LoadingOverlay />, el);
  },
  /** Removes the overlay, if shown. */
  hide() {
    const el = mountPoint();
    if (el) ReactDOM.unmountComponentAtNode(el);
  },
};

export default Loading;

import Loading from './Loading.jsx';

describe('loading overlay', () => {
  beforeEach(() => {
    document.body.innerHTML = '<div id="root"></div><div id="loading"></div>';
  });

  it('shows one loading overlay at most, and hides without an earlier show', () => {
    const overlays = () => document.querySelectorAll('#loading .loading-container .lds-roller > div').length;
    Loading.hide();
    expect(overlays()).toBe(0);
    Loading.show();
    Loading.show();
    expect(overlays()).toBe(8);
    Loading.hide();
    expect(document.getElementById('loading').innerHTML).toBe('');
  });
});

// Whether the page hears the panel, as the header's "page" badge. While it does not, the
// panel and the bench are greyed out, a banner lies over the panel, and whatever the user
// asks of it is refused with a note instead of being sent, until the event stream comes
// back by itself.

export class ConnectionView {
  constructor() {
    this.badge = document.getElementById('connection');
    this.word = this.badge.querySelector('.badge-value');
    this.banner = document.getElementById('connection-banner');
    this.note = document.getElementById('connection-note');
    // Until the stream first answers or fails, requests go out as usual.
    this.live = true;
    this.banner.addEventListener('click', () => this.refuse('The click'));
  }

  show(state) {
    this.live = state !== 'lost';
    this.badge.dataset.state = state;
    this.word.textContent = this.live ? 'live' : 'lost';
    this.badge.title = this.live ? 'The page hears the panel\'s event stream'
      : 'The page does not hear the panel; it tries again by itself';
    document.body.dataset.connection = state;
    this.banner.hidden = this.live;
    if (this.live) this.note.textContent = '';
  }

  // True when `what` may go to the panel; otherwise says that it was not sent.
  admits(what) {
    if (this.live) return true;
    this.refuse(what);
    return false;
  }

  refuse(what) {
    this.note.textContent = `${what} was not sent: the page waits for the panel to answer again.`;
  }
}

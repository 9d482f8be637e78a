// Whether the page hears the panel. While it does not, the panel is greyed out under a
// banner, and whatever the user asks of it is refused with a note instead of being sent,
// until the event stream comes back by itself.

export class ConnectionView {
  constructor() {
    this.word = document.getElementById('connection');
    this.area = document.getElementById('panel-area');
    this.banner = document.getElementById('connection-banner');
    this.note = document.getElementById('connection-note');
    // Until the stream first answers or fails, requests go out as usual.
    this.live = true;
    this.banner.addEventListener('click', () => this.refuse('The click'));
  }

  show(state) {
    this.live = state !== 'lost';
    this.word.dataset.state = state;
    this.word.textContent = this.live ? 'live' : 'connection lost, retrying…';
    this.area.dataset.connection = state;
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

// Below 1100 px the test bench is a drawer over the right of the panel, opened and closed by
// its handle. It reaches down to the footer's top edge and no further, so that the keys'
// colours stay in sight while the bench is used.

export const NARROW = '(max-width: 1099px)';

export class Drawer {
  constructor() {
    this.bench = document.getElementById('bench');
    this.handle = document.getElementById('bench-handle');
    this.layout = document.getElementById('layout');
    this.footer = document.getElementById('footer');
    this.narrow = window.matchMedia(NARROW);
    this.open = false;
    this.handle.addEventListener('click', () => this.toggle(!this.open));
    this.bench.addEventListener('keydown', (event) => {
      if (event.key !== 'Escape' || !this.narrow.matches || !this.open || event.defaultPrevented) return;
      this.toggle(false);
      this.handle.focus();
    });
    this.narrow.addEventListener('change', () => this.apply());
    this.apply();
  }

  toggle(open) {
    this.open = open;
    this.apply();
    if (open) this.bench.querySelector('summary')?.focus();
  }

  apply() {
    const narrow = this.narrow.matches;
    const open = narrow && this.open;
    document.body.dataset.drawer = narrow ? (open ? 'open' : 'closed') : 'none';
    this.handle.setAttribute('aria-expanded', String(open));
    this.handle.textContent = open ? 'Test bench ▸' : '◂ Test bench';
    this.bench.inert = narrow && !open;
    this.fit();
  }

  // Called whenever the panel's place on the page may have changed.
  fit() {
    if (!this.narrow.matches) {
      this.bench.style.height = '';
      return;
    }
    const top = this.layout.getBoundingClientRect().top + this.bench.offsetTop;
    const footerTop = this.footer.getBoundingClientRect().top;
    this.bench.style.height = `${Math.max(120, Math.floor(footerTop - top - 4))}px`;
  }
}

// Where rows of one height stand in a scroll box that shows a window of them:
// the records grid and the report view draw only the rows in view and a margin.
// Past kMaxBodyPixels the rows' scroll height stands for them scaled, since a
// browser scrolls no element much beyond 33 million pixels; below it each row
// stands at its own place.

const kMaxBodyPixels = 8_000_000;

// The geometry of `count` rows of `height` pixels in `box`, under a header of
// `head` pixels: the body's height, how many rows fit in view, the scroll per
// row, and the row (fractional) at the top of the view.
export function geometry(box, head, count, height) {
  const view = Math.max(height, box.clientHeight - head);
  const body = Math.min(count * height, kMaxBodyPixels);
  const inView = view / height;
  const scroll = Math.max(0, body - view);
  const perRow = count > inView ? scroll / (count - inView) : height;
  return { height, view, body, inView, perRow, first: box.scrollTop / perRow };
}

// The rows to draw: those in view and `margin` on each side.
export function drawnRange(g, count, margin) {
  return {
    from: Math.max(0, Math.floor(g.first) - margin),
    to: Math.min(count, Math.ceil(g.first + g.inView) + margin),
  };
}

// Where row `place` stands in the body, in pixels from its top.
export const topOf = (box, g, place) => box.scrollTop + (place - g.first) * g.height;

// Scrolls `box` so that row `place` is in view: as little as it takes, or with
// `centre`, to the middle of the view.
export function scrollToRow(box, g, place, centre = false) {
  const whole = Math.max(1, Math.floor(g.inView));
  if (centre) box.scrollTop = Math.max(0, place - Math.floor(whole / 2)) * g.perRow;
  else if (place < g.first) box.scrollTop = place * g.perRow;
  else if (place + 1 > g.first + whole) box.scrollTop = (place + 1 - whole) * g.perRow;
}

// Calls `render` once in the next frame, however often it is asked for meanwhile.
export function frameScheduler(render) {
  let scheduled = false;
  return () => {
    if (scheduled) return;
    scheduled = true;
    requestAnimationFrame(() => {
      scheduled = false;
      render();
    });
  };
}

// Pages of `size` rows asked of the host, no more than `keep` of them kept (the
// oldest go first). clear() starts again: an answer asked for before it is dropped.
export class RowPages {
  constructor(size, keep) {
    this.size = size;
    this.keep = keep;
    this.pages = new Map();
    this.asked = new Set();
    this.generation = 0;
  }

  clear() {
    this.generation += 1;
    this.pages.clear();
    this.asked.clear();
  }

  // Rows were added after those there were: the full pages stand, and a page
  // that was not full is asked for again.
  grown() {
    for (const [at, rows] of this.pages) if (rows.length < this.size) this.pages.delete(at);
  }

  // Row `place` (from 0), if its page is kept.
  row(place) {
    const rows = this.pages.get(Math.floor(place / this.size));
    return rows ? rows[place % this.size] : undefined;
  }

  // Keeps `rows`, which begin at row `from`, when they are a page's.
  put(from, rows) {
    const at = Math.floor(from / this.size);
    if (rows.length > 0 && from === at * this.size) this.pages.set(at, rows);
    while (this.pages.size > this.keep) this.pages.delete(this.pages.keys().next().value);
  }

  // Asks for page `at` once at a time: `fetch(from, count)` resolves with an
  // answer or null; `took(answer)`, for an answer of the rows as they still are,
  // says whether it was taken.
  async ask(at, fetch, took) {
    if (this.asked.has(at)) return;
    const generation = this.generation;
    this.asked.add(at);
    try {
      const answer = await fetch(at * this.size, this.size);
      if (answer !== null && generation === this.generation) took(answer);
    } finally {
      if (generation === this.generation) this.asked.delete(at);
    }
  }
}

// The elements drawn for rows, by a key, and those out of view kept for reuse.
export class DrawnRows {
  constructor(parent, make) {
    this.parent = parent;
    this.make = make;
    this.drawn = new Map();
    this.spare = [];
  }

  get(key) {
    return this.drawn.get(key);
  }

  // An element for `key`, new or reused; `fresh` when it was not drawn for it.
  take(key) {
    const drawn = this.drawn.get(key);
    if (drawn) return { element: drawn, fresh: false };
    const element = this.spare.pop() ?? this.make();
    this.parent.append(element);
    this.drawn.set(key, element);
    return { element, fresh: true };
  }

  // Lets go of every element whose key `keep` refuses.
  prune(keep) {
    for (const [key, element] of this.drawn) {
      if (keep(key)) continue;
      this.drawn.delete(key);
      element.remove();
      this.spare.push(element);
    }
  }

  clear() {
    this.prune(() => false);
  }

  entries() {
    return this.drawn.entries();
  }

  get size() {
    return this.drawn.size;
  }
}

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

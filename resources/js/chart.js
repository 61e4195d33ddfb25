// A small grouped bar chart drawn as SVG: months along the bottom, one bar per
// series, rupee ticks in the Indian short form.

import { svg } from './dom.js';
import { compactMoney, money } from './format.js';

// A round tick step (1, 2, 2.5 or 5 times a power of ten) giving at most four steps.
function niceStep(max) {
  const raw = max / 4;
  const exp = 10 ** Math.floor(Math.log10(raw));
  for (const step of [1, 2, 2.5, 5, 10]) {
    if (raw <= step * exp) return step * exp;
  }
  return 10 * exp;
}

/** barChart({labels: [...], series: [{name, color, values: [...]}], width, height}) → <svg> */
export function barChart({ labels, series, width = 720, height = 260, title }) {
  const pad = { top: 12, right: 12, bottom: 28, left: 64 };
  const plotW = width - pad.left - pad.right;
  const plotH = height - pad.top - pad.bottom;
  const peak = Math.max(0, ...series.flatMap((s) => s.values));
  const step = peak > 0 ? niceStep(peak) : 250;
  const ticks = Math.max(1, Math.ceil(peak / step));
  const max = step * ticks;
  const y = (v) => pad.top + plotH - (Math.max(0, v) / max) * plotH;
  const groupW = plotW / labels.length;
  const barW = Math.min(18, (groupW - 8) / series.length);

  const summary = series.map((s) => `${s.name} ${money(s.values.reduce((a, b) => a + b, 0))}`).join(', ');
  const chart = svg('svg', {
    class: 'chart',
    viewBox: `0 0 ${width} ${height}`,
    role: 'img',
    'aria-label': `${title || 'Chart'}: ${summary}`,
  });
  for (let i = 0; i <= ticks; i += 1) {
    const value = step * i;
    const yy = y(value);
    chart.append(
      svg('line', { class: 'grid-line', x1: pad.left, x2: width - pad.right, y1: yy, y2: yy }),
      svg('text', { x: pad.left - 8, y: yy + 4, 'text-anchor': 'end' }, compactMoney(value)),
    );
  }
  labels.forEach((label, i) => {
    const gx = pad.left + i * groupW + (groupW - barW * series.length) / 2;
    series.forEach((s, j) => {
      const v = s.values[i] || 0;
      const top = y(v);
      const bar = svg('rect', {
        x: gx + j * barW,
        y: top,
        width: Math.max(1, barW - 2),
        height: Math.max(0, pad.top + plotH - top),
        rx: 2,
        fill: s.color,
      });
      bar.append(svg('title', {}, `${s.name}, ${label}: ${money(v)}`));
      chart.append(bar);
    });
    chart.append(svg('text', { x: pad.left + i * groupW + groupW / 2, y: height - 8, 'text-anchor': 'middle' }, label));
  });
  return chart;
}

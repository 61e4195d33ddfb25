// Management reports: the three Excel workbooks written to the Exports folder.

import { h, mount } from '../dom.js';
import { post } from '../api.js';
import { pageHeader, card, messageArea, busy, field, input, dateInput, pathNote } from '../ui.js';

export default async function reports({ main }) {
  const year = new Date().getFullYear();
  // dates: the date fields of the card, checked before the workbook is asked for.
  function reportCard(title, text, controls, body, dates = []) {
    const msg = messageArea();
    const out = h('div');
    const run = h('button', { type: 'button', class: 'btn btn--primary' }, 'Create workbook');
    run.addEventListener('click', async () => {
      msg.clear();
      mount(out);
      const wrong = dates.find((d) => d.problem);
      if (wrong) {
        msg.show('error', wrong.problem);
        wrong.focus();
        return;
      }
      try {
        const reply = await busy(run, () => post('/api/reports/export', body()), 'Creating…');
        mount(out, pathNote('Saved to', reply.file_path));
      } catch (err) {
        msg.error(err);
      }
    });
    return card(title, h('p', { class: 'muted', style: { marginTop: 0 } }, text),
      h('div', { class: 'inline-form' }, controls, run), h('div', { class: 'stack', style: { marginTop: '12px', gap: '8px' } }, msg.el, out));
  }
  const annualYear = input({ type: 'number', value: String(year), min: 2000, max: 2100, class: 'num' });
  const start = dateInput({ value: `${year}-01-01` });
  const end = dateInput({ value: `${year}-12-31` });
  const period = input({ value: String(year), placeholder: 'e.g. 2026' });
  mount(main,
    pageHeader('Management reports', 'Excel workbooks for the owner and the accountant, written to the Exports folder.'),
    h('div', { class: 'stack' },
      reportCard('Annual statement', 'Turnover, taxes and expenses of one year, month by month.',
        [field('Year', annualYear)], () => ({ type: 'Annual', year: Number.parseInt(annualYear.value, 10) || year })),
      reportCard('Job profitability', 'Each invoiced move with its linked expenses and margin.',
        [field('From', start), field('To', end)], () => ({ type: 'JobProfitability', start_date: start.value, end_date: end.value }), [start, end]),
      reportCard('GST schedule', 'Invoice-wise GST for the period, ready for the return.',
        [field('Period', period, 'A year such as 2026.')], () => ({ type: 'GSTSchedule', period: period.value.trim() || String(year) }))));
}

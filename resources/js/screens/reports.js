// Management reports: the three Excel workbooks written to the Exports folder.

import { h, mount } from '../dom.js';
import { post } from '../api.js';
import { pageHeader, card, messageArea, busy, field, input, pathNote } from '../ui.js';
import { periodPicker } from '../period.js';

export default async function reports({ main }) {
  const year = new Date().getFullYear();
  // dates: the date fields (or period pickers) of the card, checked before the workbook is asked for.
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
  // Jobs are looked at by the financial year, its quarters and months, as the accounts are.
  const jobs = periodPicker({ custom: true, datesRequired: true });
  const period = input({ value: String(year), placeholder: 'e.g. 2026' });
  mount(main,
    pageHeader('Management reports', 'Excel workbooks for the owner and the accountant, written to the Exports folder.'),
    h('div', { class: 'stack' },
      reportCard('Annual statement', 'Turnover, taxes and expenses of one year, month by month.',
        [field('Year', annualYear, 'The calendar year, January to December.')], () => ({ type: 'Annual', year: Number.parseInt(annualYear.value, 10) || year })),
      reportCard('Job profitability', 'Each invoiced move with its linked expenses and margin.',
        jobs.el, () => {
          const { from, to } = jobs.range();
          return { type: 'JobProfitability', start_date: from, end_date: to };
        }, [jobs]),
      reportCard('GST schedule', 'Invoice-wise GST for the period, ready for the return.',
        [field('Period', period, 'The calendar year the invoices were issued in, such as 2026.')], () => ({ type: 'GSTSchedule', period: period.value.trim() || String(year) }))));
}

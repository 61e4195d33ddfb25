// Management reports: the three Excel workbooks written to the Exports folder.

import { h, mount } from '../dom.js';
import { post } from '../api.js';
import { pageHeader, card, messageArea, busy, field, select, pathNote } from '../ui.js';
import { periodPicker, financialYearOf, financialYearLabel } from '../period.js';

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
    return card(
      title,
      h('p', { class: 'muted', style: { marginTop: 0 } }, text),
      h('div', { class: 'inline-form' }, controls, run),
      h('div', { class: 'stack', style: { marginTop: '12px', gap: '8px' } }, msg.el, out),
    );
  }
  // Years are offered as the accounts count them, the financial year April to March first (the
  // current one chosen), then calendar years for those who report by them.
  const fy = financialYearOf();
  const yearChoices = [
    ...[0, 1, 2, 3, 4, 5].map((back) => ({ value: `fy:${fy - back}`, label: `FY ${financialYearLabel(fy - back)} (Apr–Mar)` })),
    ...[0, 1, 2, 3, 4, 5].map((back) => ({ value: `cy:${year - back}`, label: `Calendar year ${year - back}` })),
  ];
  const chosenYear = (choice) => {
    const [kind, start] = choice.value.split(':');
    return { financial: kind === 'fy', start: Number(start) };
  };
  const annualYear = select(yearChoices, `fy:${fy}`, { name: 'annual_year' });
  // Jobs are looked at by the financial year, its quarters and months, as the accounts are.
  const jobs = periodPicker({ custom: true, datesRequired: true });
  const period = select(yearChoices, `fy:${fy}`, { name: 'gst_schedule_year' });
  mount(
    main,
    pageHeader('Management reports', 'Excel workbooks for the owner and the accountant, written to the Exports folder.'),
    h(
      'div',
      { class: 'stack' },
      reportCard(
        'Annual statement',
        'Turnover, taxes and expenses of one year, month by month.',
        [field('Year', annualYear, 'A financial year runs April to March; a calendar year January to December.')],
        () => {
          const { financial, start } = chosenYear(annualYear);
          return financial ? { type: 'Annual', financial_year: financialYearLabel(start) } : { type: 'Annual', year: start };
        },
      ),
      reportCard(
        'Job profitability',
        'Each invoiced move with its linked expenses and margin.',
        jobs.el,
        () => {
          const { from, to } = jobs.range();
          return { type: 'JobProfitability', start_date: from, end_date: to };
        },
        [jobs],
      ),
      reportCard(
        'GST schedule',
        'Invoice-wise GST for the period, ready for the return.',
        [field('Period', period, 'The year the invoices were issued in.')],
        () => {
          const { financial, start } = chosenYear(period);
          return { type: 'GSTSchedule', period: financial ? `FY${financialYearLabel(start)}` : String(start) };
        },
      ),
    ),
  );
}

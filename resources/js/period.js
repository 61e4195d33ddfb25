// Periods as an Indian office counts them: the financial year from April to March, its quarters
// (Q1 April to June, Q2 July to September, Q3 October to December, Q4 January to March) and its
// months. Every screen that asks for a period uses the one picker here, so that a period means
// the same dates everywhere. Dates go to the server as YYYY-MM-DD; the date fields show DD-MM-YYYY.

import { h, mount } from './dom.js';
import { today } from './format.js';
import { field, dateInput } from './ui.js';

const MONTH_NAMES = [
  'January',
  'February',
  'March',
  'April',
  'May',
  'June',
  'July',
  'August',
  'September',
  'October',
  'November',
  'December',
];
const SHORT = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const pad2 = (n) => String(n).padStart(2, '0');

/** The months of a financial year as a chart labels them, April first. */
export const FINANCIAL_MONTHS = [...SHORT.slice(3), ...SHORT.slice(0, 3)];

/** The calendar year a financial year starts in, for a YYYY-MM-DD day: 2026 for 17-12-2026 and for 31-03-2027. */
export function financialYearOf(iso = today()) {
  const year = Number(iso.slice(0, 4));
  return Number(iso.slice(5, 7)) >= 4 ? year : year - 1;
}

/** 2026-27, as returns and reports write the financial year that starts in April 2026. */
export function financialYearLabel(start) {
  return `${start}-${pad2((start + 1) % 100)}`;
}

/** 1 April of the financial year the day falls in, as YYYY-MM-DD. */
export function financialYearStart(iso = today()) {
  return `${financialYearOf(iso)}-04-01`;
}

/** Month m (1 to 12) of a year, as {from, to} dates. */
function monthRange(year, m) {
  return { from: `${year}-${pad2(m)}-01`, to: `${year}-${pad2(m)}-${pad2(new Date(year, m, 0).getDate())}` };
}

/**
 * The periods of the financial year starting in April of `start`, in the order offered: the whole
 * year, its quarters, its months. Each is {value (year, q1 to q4, m04 to m03), label, from, to,
 * kind}; a month also has returnPeriod, the MMYYYY the GST returns name it by.
 */
export function financialPeriods(start) {
  const periods = [
    {
      value: 'year',
      kind: 'year',
      label: `Whole year (Apr ${start} – Mar ${start + 1})`,
      from: `${start}-04-01`,
      to: `${start + 1}-03-31`,
    },
  ];
  for (let q = 0; q < 4; q += 1) {
    const first = 4 + 3 * q; // 4, 7, 10, 13 (January of the next year)
    const year = first > 12 ? start + 1 : start;
    const m = ((first - 1) % 12) + 1;
    periods.push({
      value: `q${q + 1}`,
      kind: 'quarter',
      label: `Q${q + 1} ${SHORT[m - 1]}–${SHORT[m + 1]} ${year}`,
      from: monthRange(year, m).from,
      to: monthRange(year, m + 2).to,
    });
  }
  for (let i = 0; i < 12; i += 1) {
    const m = ((i + 3) % 12) + 1;
    const year = m >= 4 ? start : start + 1;
    periods.push({
      value: `m${pad2(m)}`,
      kind: 'month',
      label: `${MONTH_NAMES[m - 1]} ${year}`,
      returnPeriod: `${pad2(m)}${year}`,
      ...monthRange(year, m),
    });
  }
  return periods;
}

const CUSTOM = 'custom';

/**
 * A period picker: the financial year, and in it the whole year, a quarter or a month, or (with
 * custom) dates of the user's own choosing. Only periods that have begun are offered.
 * Options: kinds (of 'year', 'quarter', 'month': what may be chosen), choose ('year' or 'month':
 * the default, in the current financial year), years (how many financial years are offered, this
 * one first), custom (true, or a hint under the own dates; false offers none), datesRequired (own
 * dates may not be left empty), label (of the period's field).
 * Returns {el, chosen(), range(), problem, focus()}: el holds the fields and is sent a change event
 * whenever the period changes; chosen() is the period as financialPeriods gives it (for own dates
 * {kind: 'custom', from, to, label}); range() is its {from, to}, YYYY-MM-DD or "" for a date left empty.
 */
export function periodPicker({
  kinds = ['year', 'quarter', 'month'],
  choose = 'year',
  years = 5,
  custom = false,
  datesRequired = false,
  label = 'Period',
} = {}) {
  const day = today();
  const current = financialYearOf(day);
  const yearSelect = h(
    'select',
    { name: 'financial_year' },
    Array.from({ length: years }, (_, i) => h('option', { value: String(current - i) }, financialYearLabel(current - i))),
  );
  const periodSelect = h('select', { name: 'period' });
  const from = dateInput({ name: 'from', required: datesRequired });
  const to = dateInput({ name: 'to', required: datesRequired });
  const yearField = field('Financial year', yearSelect);
  const dateFields = [field('From', from), field('To', to, typeof custom === 'string' ? custom : null)];
  const el = h('div', { class: 'period-picker' }, yearField, field(label, periodSelect), dateFields);

  const offered = () => financialPeriods(Number(yearSelect.value)).filter((p) => kinds.includes(p.kind) && p.from <= day);
  function fillPeriods(wanted) {
    const periods = offered();
    const group = (name, kind) => {
      const list = periods.filter((p) => p.kind === kind);
      return list.length
        ? h(
            'optgroup',
            { label: name },
            list.map((p) => h('option', { value: p.value }, p.label)),
          )
        : null;
    };
    mount(
      periodSelect,
      periods.filter((p) => p.kind === 'year').map((p) => h('option', { value: p.value }, p.label)),
      group('Quarters', 'quarter'),
      group('Months', 'month'),
      custom ? h('option', { value: CUSTOM }, 'Dates of my choosing') : null,
    );
    // The same period of the year as before where this year has begun it; else the first offered.
    const values = [...periodSelect.options].map((o) => o.value);
    periodSelect.value = values.includes(wanted) ? wanted : values[0];
  }
  function showDates() {
    const own = periodSelect.value === CUSTOM;
    yearField.hidden = own;
    for (const f of dateFields) f.hidden = !own;
  }

  const chosen = () => {
    if (periodSelect.value === CUSTOM)
      return { kind: CUSTOM, value: CUSTOM, from: from.value, to: to.value, label: 'Dates of my choosing' };
    return offered().find((p) => p.value === periodSelect.value);
  };
  // A quarter or month is kept by its place in the year (Q2, or December) when the year changes.
  yearSelect.addEventListener('change', () => fillPeriods(periodSelect.value));
  let last = null;
  periodSelect.addEventListener('change', () => {
    // Own dates start from the period that was chosen.
    if (periodSelect.value === CUSTOM && last) {
      from.value = last.from;
      to.value = last.to;
    }
    showDates();
  });
  el.addEventListener('change', () => {
    if (periodSelect.value !== CUSTOM) last = chosen();
  });

  fillPeriods(choose === 'month' ? `m${day.slice(5, 7)}` : 'year');
  last = chosen();
  showDates();

  return {
    el,
    chosen,
    range: () => {
      const p = chosen();
      return { from: p?.from ?? '', to: p?.to ?? '' };
    },
    get problem() {
      if (periodSelect.value !== CUSTOM) return null;
      const wrong = [from, to].find((d) => d.problem);
      if (wrong) return wrong.problem;
      if (from.value && to.value && from.value > to.value) return 'The period must start on or before its last day.';
      return null;
    },
    focus: () => (periodSelect.value === CUSTOM ? ([from, to].find((d) => d.problem) ?? from) : periodSelect).focus(),
  };
}

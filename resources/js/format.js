// How amounts, dates and numbers are written for the user: Indian digit
// grouping, dates as 16 Dec 2026 or 16-12-2026 whatever the browser's language,
// and the amount in words as documents print it. Dates travel to and from the
// server as YYYY-MM-DD.

const moneyFormat = new Intl.NumberFormat('en-IN', {
  style: 'currency',
  currency: 'INR',
  minimumFractionDigits: 2,
  maximumFractionDigits: 2,
});
const plainFormat = new Intl.NumberFormat('en-IN', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const intFormat = new Intl.NumberFormat('en-IN', { maximumFractionDigits: 0 });
const oneDecimalFormat = new Intl.NumberFormat('en-IN', { maximumFractionDigits: 1 });

const toNumber = (value) => {
  const n = typeof value === 'number' ? value : Number.parseFloat(value);
  return Number.isFinite(n) ? n : 0;
};

/** ₹1,23,456.00 */
export const money = (value) => moneyFormat.format(toNumber(value));
/** 1,23,456.00 (no currency sign; for dense tables) */
export const amount = (value) => plainFormat.format(toNumber(value));
export const integer = (value) => intFormat.format(toNumber(value));

/** ₹1.2 L / ₹3.4 Cr: short form for chart axes. */
export function compactMoney(value) {
  const n = toNumber(value);
  const abs = Math.abs(n);
  if (abs >= 1e7) return `₹${(n / 1e7).toFixed(abs >= 1e8 ? 0 : 1)} Cr`;
  if (abs >= 1e5) return `₹${(n / 1e5).toFixed(abs >= 1e6 ? 0 : 1)} L`;
  if (abs >= 1e3) return `₹${(n / 1e3).toFixed(abs >= 1e4 ? 0 : 1)} K`;
  return `₹${Math.round(n)}`;
}

/**
 * ₹12.3 Cr, ₹4.5 L, ₹98,765: a figure short enough for a small card, in crore and lakh with one
 * decimal, or whole rupees below a lakh. The unit follows the rounded figure, so 99.96 lakh is ₹1 Cr.
 */
export function shortMoney(value) {
  const n = toNumber(value);
  const sign = n < 0 ? '-' : '';
  const abs = Math.abs(n);
  const lakh = Math.round(abs / 1e4) / 10;
  if (lakh >= 100) return `${sign}₹${oneDecimalFormat.format(Math.round(abs / 1e6) / 10)} Cr`;
  if (abs >= 1e5) return `${sign}₹${oneDecimalFormat.format(lakh)} L`;
  return `${sign}₹${intFormat.format(abs)}`;
}

/**
 * How printed documents group the digits of amounts, as the set-up and Settings offer it. The
 * screens always write amounts the Indian way; only the paper follows this choice.
 */
export const DIGIT_GROUPINGS = [
  { value: 'thousands', label: 'In thousands', example: '1,234,567.50' },
  { value: 'indian', label: 'In lakhs and crores (Indian)', example: '12,34,567.50' },
];
/** The grouping the settings hold; thousands, the installation's own, when they hold none. */
export const digitGroupingOf = (settings) => (settings?.digit_grouping === 'indian' ? 'indian' : 'thousands');

/* ---------- dates ---------- */

// Written out here rather than by Intl, which would follow the browser's language.
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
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
const WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
const pad2 = (n) => String(n).padStart(2, '0');

/** Parses a server timestamp (six fraction digits), a YYYY-MM-DD date, or passes a Date through. */
export function parseDate(text) {
  if (text instanceof Date) return Number.isNaN(text.getTime()) ? null : text;
  if (!text || typeof text !== 'string') return null;
  const plain = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text.trim());
  if (plain) return new Date(Number(plain[1]), Number(plain[2]) - 1, Number(plain[3]));
  const trimmed = text.trim().replace(/(\.\d{3})\d+/, '$1');
  const value = new Date(trimmed);
  return Number.isNaN(value.getTime()) ? null : value;
}

/** 16 Dec 2026; the text itself when it is not a date. */
export function date(text) {
  const d = parseDate(text);
  return d ? `${pad2(d.getDate())} ${MONTHS[d.getMonth()]} ${d.getFullYear()}` : text || '';
}

/** 4:05 pm */
function clock(d) {
  const hours = d.getHours();
  return `${hours % 12 || 12}:${pad2(d.getMinutes())} ${hours < 12 ? 'am' : 'pm'}`;
}

/** 16 Dec 2026, 4:05 pm in the user's local time. */
export function dateTime(text) {
  const d = parseDate(text);
  return d ? `${date(d)}, ${clock(d)}` : text || '';
}

/** Wednesday, 16 December 2026 */
export function longDate(value) {
  const d = parseDate(value);
  return d ? `${WEEKDAYS[d.getDay()]}, ${d.getDate()} ${MONTH_NAMES[d.getMonth()]} ${d.getFullYear()}` : '';
}

const isoOf = (year, month, day) => `${year}-${pad2(month)}-${pad2(day)}`;

/** Today's local date as YYYY-MM-DD. */
export function today() {
  const d = new Date();
  return isoOf(d.getFullYear(), d.getMonth() + 1, d.getDate());
}

/** 16-12-2026, as a date field shows YYYY-MM-DD; "" when it is not a date. */
export function dateEntry(iso) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(iso ?? '').trim());
  return m ? `${m[3]}-${m[2]}-${m[1]}` : '';
}

const DATE_EXAMPLE = 'Type the date as DD-MM-YYYY, for example 16-12-2026.';

/**
 * Reads what was typed into a date field: day first (16-12-2026, 16/12/26, 16.12.2026, 16122026,
 * 16 Dec 2026), or a pasted 2026-12-16. Resolves to {iso} (YYYY-MM-DD, or "" when nothing was
 * typed) or to {error} in words a clerk can act on.
 */
export function parseDateEntry(text) {
  const typed = String(text ?? '').trim();
  if (!typed) return { iso: '' };
  let day;
  let month;
  let year;
  let m;
  if ((m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(typed))) {
    [year, month, day] = [m[1], m[2], m[3]];
  } else if ((m = /^(\d{1,2})[-/. ](\d{1,2})[-/. ](\d{4}|\d{2})$/.exec(typed)) || (m = /^(\d{2})(\d{2})(\d{4})$/.exec(typed))) {
    [day, month, year] = [m[1], m[2], m[3]];
  } else if ((m = /^(\d{1,2})[- ]([a-z]{3,9})[-, ]+(\d{4})$/i.exec(typed))) {
    const index = MONTHS.findIndex((name) => name.toLowerCase() === m[2].slice(0, 3).toLowerCase());
    if (index < 0 || !MONTH_NAMES[index].toLowerCase().startsWith(m[2].toLowerCase())) {
      return { error: `"${m[2]}" is not a month. ${DATE_EXAMPLE}` };
    }
    [day, month, year] = [m[1], index + 1, m[3]];
  } else {
    return { error: DATE_EXAMPLE };
  }
  const typedYear = String(year);
  day = Number(day);
  month = Number(month);
  year = Number(year) + (typedYear.length === 2 ? 2000 : 0);
  if (month < 1 || month > 12) return { error: `There is no month ${month}: the day comes first, then the month (DD-MM-YYYY).` };
  if (year < 1900 || year > 2099) return { error: `Check the year ${typedYear}. ${DATE_EXAMPLE}` };
  const days = new Date(year, month, 0).getDate();
  if (day < 1 || day > days) return { error: `${MONTH_NAMES[month - 1]} ${year} has ${days} days; there is no day ${day}.` };
  return { iso: isoOf(year, month, day) };
}

/** Percent with one decimal: 76.5% */
export const percent = (value) => `${toNumber(value).toFixed(1)}%`;

// Amount in words, Indian numbering, rupees and paise, as the printed document has it.
const UNITS = [
  '',
  'One',
  'Two',
  'Three',
  'Four',
  'Five',
  'Six',
  'Seven',
  'Eight',
  'Nine',
  'Ten',
  'Eleven',
  'Twelve',
  'Thirteen',
  'Fourteen',
  'Fifteen',
  'Sixteen',
  'Seventeen',
  'Eighteen',
  'Nineteen',
];
const TENS = ['', '', 'Twenty', 'Thirty', 'Forty', 'Fifty', 'Sixty', 'Seventy', 'Eighty', 'Ninety'];

function upTo999(n) {
  const parts = [];
  if (n >= 100) {
    const hundreds = Math.floor(n / 100);
    if (hundreds >= UNITS.length) throw new RangeError('Amount too large to write in words');
    parts.push(`${UNITS[hundreds]} Hundred`);
    n %= 100;
  }
  if (n >= 20) {
    parts.push(TENS[Math.floor(n / 10)]);
    n %= 10;
  }
  if (n > 0) parts.push(UNITS[n]);
  return parts.join(' ');
}

/** Rounds to a whole number, an exact half to the even neighbour. */
export function roundHalfEven(value) {
  const floor = Math.floor(value);
  const diff = value - floor;
  if (diff > 0.5) return floor + 1;
  if (diff < 0.5) return floor;
  return floor % 2 === 0 ? floor : floor + 1;
}

/**
 * "Rupees One Lakh Eighteen Thousand Only", with the paise of the exact total when there are any:
 * "Rupees Eleven and Eighty Paise Only", as the printed document has it; "" when the amount
 * cannot be written.
 */
export function amountInWords(value) {
  const totalPaise = Math.round(Number((toNumber(value) * 100).toPrecision(15)));
  if (totalPaise < 0) return '';
  const paise = totalPaise % 100;
  let v = (totalPaise - paise) / 100;
  if (v === 0 && paise === 0) return 'Zero Rupees Only';
  const crore = Math.floor(v / 1e7);
  v %= 1e7;
  const lakh = Math.floor(v / 1e5);
  v %= 1e5;
  const thousand = Math.floor(v / 1e3);
  const rest = v % 1e3;
  try {
    const parts = [];
    if (crore) parts.push(`${upTo999(crore)} Crore`);
    if (lakh) parts.push(`${upTo999(lakh)} Lakh`);
    if (thousand) parts.push(`${upTo999(thousand)} Thousand`);
    if (rest) parts.push(upTo999(rest));
    const rupees = parts.length ? `Rupees ${parts.join(' ')}` : 'Zero Rupees';
    return `${rupees}${paise ? ` and ${upTo999(paise)} Paise` : ''} Only`;
  } catch {
    return '';
  }
}

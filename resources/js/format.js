// How amounts, dates and numbers are written for the user: Indian digit
// grouping, readable dates, and the amount in words as documents print it.

const moneyFormat = new Intl.NumberFormat('en-IN', { style: 'currency', currency: 'INR', minimumFractionDigits: 2, maximumFractionDigits: 2 });
const plainFormat = new Intl.NumberFormat('en-IN', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const intFormat = new Intl.NumberFormat('en-IN', { maximumFractionDigits: 0 });
const dateFormat = new Intl.DateTimeFormat('en-IN', { day: '2-digit', month: 'short', year: 'numeric' });
const dateTimeFormat = new Intl.DateTimeFormat('en-IN', { day: '2-digit', month: 'short', year: 'numeric', hour: '2-digit', minute: '2-digit' });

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

/** Parses a server timestamp (six fraction digits) or a YYYY-MM-DD date. */
export function parseDate(text) {
  if (!text || typeof text !== 'string') return null;
  const plain = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text.trim());
  if (plain) return new Date(Number(plain[1]), Number(plain[2]) - 1, Number(plain[3]));
  const trimmed = text.trim().replace(/(\.\d{3})\d+/, '$1');
  const value = new Date(trimmed);
  return Number.isNaN(value.getTime()) ? null : value;
}

/** 16 Dec 2026; the text itself when it is not a date. */
export function date(text) {
  const value = parseDate(text);
  return value ? dateFormat.format(value) : (text || '');
}

/** 16 Dec 2026, 12:29 pm in the user's local time. */
export function dateTime(text) {
  const value = parseDate(text);
  return value ? dateTimeFormat.format(value) : (text || '');
}

/** Today's local date as YYYY-MM-DD. */
export function today() {
  const d = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** Percent with one decimal: 76.5% */
export const percent = (value) => `${toNumber(value).toFixed(1)}%`;

// Amount in words, Indian numbering, rupees and paise, as the printed document has it.
const UNITS = ['', 'One', 'Two', 'Three', 'Four', 'Five', 'Six', 'Seven', 'Eight', 'Nine', 'Ten', 'Eleven', 'Twelve',
  'Thirteen', 'Fourteen', 'Fifteen', 'Sixteen', 'Seventeen', 'Eighteen', 'Nineteen'];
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
  const crore = Math.floor(v / 1e7); v %= 1e7;
  const lakh = Math.floor(v / 1e5); v %= 1e5;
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

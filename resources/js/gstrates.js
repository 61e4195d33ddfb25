// The GST rates an invoice line may carry. They change by law from a given day, so the table is data
// kept in one file that the server reads too (data/gst_rates.json): sets of rates, newest first, each
// in force from its day until the next one begins.

const SOURCE = new URL('../data/gst_rates.json', import.meta.url);

let loading = null;

const isDay = (text) => typeof text === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(text);

/** {note, sets: [{from, rates}]}, newest set first whatever the order in the file; loaded once. */
export function loadGstRates() {
  loading ??= fetch(SOURCE)
    .then(async (response) => {
      if (!response.ok) throw new Error('The list of GST rates could not be loaded.');
      const data = await response.json();
      const sets = (Array.isArray(data?.rate_sets) ? data.rate_sets : [])
        .filter((s) => isDay(s?.from) && Array.isArray(s.rates))
        .map((s) => ({ from: s.from, rates: s.rates.filter((r) => typeof r === 'number' && Number.isFinite(r)) }))
        .sort((a, b) => b.from.localeCompare(a.from));
      return { note: typeof data?.note === 'string' ? data.note : '', sets };
    })
    .catch((err) => {
      loading = null; // the next screen tries again
      throw err;
    });
  return loading;
}

/** The table, or an empty one when it cannot be had: each line then takes the document's rate. */
export const gstRatesOrNone = () => loadGstRates().catch(() => ({ note: '', sets: [] }));

/** The rates in force on a YYYY-MM-DD day: those of the newest set begun by then; [] before the first. */
export function ratesInForce(table, day) {
  return table.sets.find((s) => s.from <= day)?.rates ?? [];
}

/** 5 → "5%", 2.5 → "2.5%": a rate as a clerk writes it. */
export const rateLabel = (rate) => `${Number(rate)}%`;

/** "0%, 5%, 18% and 40%" */
export function ratesInWords(rates) {
  const labels = rates.map(rateLabel);
  return labels.length > 1 ? `${labels.slice(0, -1).join(', ')} and ${labels.at(-1)}` : labels.join('');
}

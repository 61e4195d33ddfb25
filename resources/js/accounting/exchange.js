// Exchange with Tally and statement exports: import masters and vouchers from
// a Tally XML file, export them, and write statements as CSV or Excel files.

import { h, mount } from '../dom.js';
import { get, post } from '../api.js';
import { card, messageArea, busy, pathNote } from '../ui.js';
import { periodPicker } from '../period.js';
import { exportBar, csvExport, excelExport } from './common.js';

function readText(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => reject(new Error('The file could not be read.'));
    reader.readAsText(file);
  });
}

// Shows how far the server's import has come while its request runs; answers the function that
// stops watching and hides the line.
function watchImport(bar, text) {
  let stopped = false;
  let timer;
  const count = (n) => n.toLocaleString('en-IN');
  const look = async () => {
    try {
      const now = await get('/api/accounting/import/tally-xml/progress');
      if (!stopped && now.running && now.vouchers_total > 0) {
        bar.hidden = false;
        bar.max = now.vouchers_total;
        bar.value = now.vouchers_done;
        text.textContent = `${count(now.vouchers_done)} of ${count(now.vouchers_total)} vouchers posted`;
      }
    } catch {
      // The import's own reply says what went wrong; a missed look only delays the line.
    }
    if (!stopped) timer = setTimeout(look, 500);
  };
  timer = setTimeout(look, 500);
  return () => {
    stopped = true;
    clearTimeout(timer);
    bar.hidden = true;
    text.textContent = '';
  };
}

export async function exchange({ main }) {
  // Import
  const file = h('input', { type: 'file', accept: '.xml,text/xml,application/xml', 'aria-label': 'Tally XML file' });
  const importBtn = h('button', { type: 'button', class: 'btn btn--primary' }, 'Import');
  const importMsg = messageArea();
  const progressBar = h('progress', { hidden: true, 'aria-label': 'Vouchers posted' });
  const progressText = h('span', { class: 'muted', 'aria-live': 'polite' });
  importBtn.addEventListener('click', async () => {
    importMsg.clear();
    const chosen = file.files?.[0];
    if (!chosen) {
      importMsg.show('error', 'Choose a Tally XML file first.');
      return;
    }
    const stopWatching = watchImport(progressBar, progressText);
    try {
      const reply = await busy(
        importBtn,
        async () => post('/api/accounting/import/tally-xml', { xml_content: await readText(chosen) }),
        'Importing…',
      );
      importMsg.ok(`Imported ${reply.imported_ledgers} ledgers and ${reply.imported_vouchers} vouchers.`);
      file.value = '';
    } catch (err) {
      importMsg.error(err);
    } finally {
      stopWatching();
    }
  });

  // Tally exports
  const vouchers = periodPicker({ custom: 'Leave both dates empty for every voucher.', label: 'Vouchers of' });
  const tallyMsg = messageArea();
  const tallyOut = h('div');
  const tallyButton = (label, run) => {
    const btn = h('button', { type: 'button', class: 'btn btn--secondary' }, label);
    btn.addEventListener('click', async () => {
      tallyMsg.clear();
      mount(tallyOut);
      if (vouchers.problem) {
        tallyMsg.show('error', vouchers.problem);
        vouchers.focus();
        return;
      }
      try {
        const reply = await busy(btn, run, 'Exporting…');
        mount(tallyOut, pathNote('Saved to', reply.file_path));
      } catch (err) {
        tallyMsg.error(err);
      }
    });
    return btn;
  };

  mount(
    main,
    h(
      'div',
      { class: 'grid grid--2' },
      h(
        'div',
        { class: 'stack' },
        card(
          'Import from Tally',
          h(
            'p',
            { class: 'muted', style: { marginTop: 0 } },
            'Ledgers and vouchers from a Tally XML export. Ledgers that exist already are kept; each voucher is posted like one entered here.',
          ),
          h('div', { class: 'row' }, file, importBtn),
          h('div', { class: 'row' }, progressBar, progressText),
          h('div', { style: { marginTop: '10px' } }, importMsg.el),
        ),
        card(
          'Export to Tally',
          h(
            'div',
            { class: 'row', style: { marginBottom: '12px' } },
            tallyButton('Export masters', () => get('/api/accounting/export/tally-masters')),
          ),
          h(
            'div',
            { class: 'inline-form' },
            vouchers.el,
            tallyButton('Export vouchers', () => {
              const { from, to } = vouchers.range();
              return get('/api/accounting/export/tally-vouchers', { start_date: from, end_date: to });
            }),
          ),
          h('div', { class: 'stack', style: { marginTop: '10px', gap: '8px' } }, tallyMsg.el, tallyOut),
        ),
      ),
      h(
        'div',
        { class: 'stack' },
        card(
          'Statements as CSV',
          exportBar([
            { label: 'Day book', run: csvExport('daybook') },
            { label: 'Trial balance', run: csvExport('trial_balance') },
            { label: 'Receivables aging', run: csvExport('receivables_aging') },
            { label: 'Payables aging', run: csvExport('payables_aging') },
          ]),
        ),
        card(
          'Statements as Excel',
          exportBar([
            { label: 'Trial balance', run: excelExport('trial_balance') },
            { label: 'Profit & loss', run: excelExport('pnl') },
            { label: 'Balance sheet', run: excelExport('balance_sheet') },
          ]),
        ),
        h('p', { class: 'muted small' }, 'Files are written to the Exports folder under Documents.'),
      ),
    ),
  );
}

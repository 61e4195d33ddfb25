// A customer's statement of account for a period, as a PDF in a tab of its own or as a workbook
// downloaded. The server is asked first for the statement itself, so that a period it refuses is
// explained in the dialog rather than in an error tab; the file is then written beside the
// customer's documents and opened from the address the session cookie lets in.

import { h, mount, nextId } from './dom.js';
import { post } from './api.js';
import { money, date, today } from './format.js';
import { financialYearStart } from './period.js';
import { openDialog, messageArea, busy, field, dateInput } from './ui.js';

/** The address a browser tab opens the statement at, in the format given (pdf or xlsx). */
export function statementAddress(request, format) {
  const query = new URLSearchParams({ customer_name: request.customer_name, from: request.from, to: request.to, format });
  return `/api/customers/statement?${query}`;
}

/** The closing balance in words: what the customer owes at the end of the period, or holds in credit. */
function closingText(statement) {
  const closing = Number(statement.closing_balance) || 0;
  const on = `Closing balance on ${date(statement.to)}: `;
  if (closing > 0) return `${on}${money(closing)} due from ${statement.customer_name}.`;
  if (closing < 0) return `${on}${money(-closing)} in credit (received in advance).`;
  return `${on}nil.`;
}

/** Asks for the period of a customer's statement and opens it; resolves when the dialog is closed. */
export function statementDialog(customerName) {
  return openDialog((dialog, finish) => {
    const titleId = nextId('dlg');
    dialog.setAttribute('aria-labelledby', titleId);
    const msg = messageArea();
    const day = today();
    const from = dateInput({ value: financialYearStart(day), name: 'from', required: true });
    const to = dateInput({ value: day, name: 'to', required: true });
    const openPdf = h('button', { type: 'submit', class: 'btn btn--primary' }, 'Open PDF');
    const workbook = h('button', { type: 'button', class: 'btn btn--secondary' }, 'Download workbook');
    const form = h(
      'form',
      { class: 'form', novalidate: true },
      h(
        'p',
        { class: 'dialog__intro' },
        `Of ${customerName}: the balance brought forward, every invoice, receipt and credit note of the period with the running balance, and the bills still open.`,
      ),
      h('div', { class: 'form-grid' }, field('From', from), field('To', to)),
      msg.el,
      h(
        'div',
        { class: 'dialog__actions' },
        h('button', { class: 'btn btn--ghost', type: 'button', onclick: () => finish(null) }, 'Close'),
        workbook,
        openPdf,
      ),
    );

    /** The period asked for, or null once what is wrong with it has been shown. */
    function period() {
      for (const [label, el] of [
        ['From', from],
        ['To', to],
      ]) {
        if (el.problem) {
          msg.show('error', `${label}: ${el.problem}`);
          el.focus();
          return null;
        }
      }
      return { customer_name: customerName, from: from.value, to: to.value };
    }

    async function produce(button, format) {
      msg.clear();
      const request = period();
      if (!request) return;
      let reply;
      try {
        reply = await busy(button, () => post('/api/customers/statement', { ...request, format }), 'Preparing…');
      } catch (err) {
        msg.error(err);
        return;
      }
      const address = statementAddress(request, format);
      const closing = h(
        'span',
        { class: 'msg__text', dataset: { closing: String(reply.statement.closing_balance) } },
        closingText(reply.statement),
      );
      if (format === 'xlsx') {
        const link = h('a', { href: address, download: reply.file_name, hidden: true });
        dialog.append(link); // outside the modal dialog the page is inert
        link.click();
        link.remove();
        msg.ok(`Saved as ${reply.file_name}; the workbook is downloading.`, closing);
        return;
      }
      const tab = window.open(address, '_blank');
      if (tab) {
        tab.opener = null; // the statement's tab has no hold on this one
        msg.ok(`Saved as ${reply.file_name}; it opened in a new tab.`, closing);
      } else {
        msg.ok(
          `Saved as ${reply.file_name}. The browser did not open a new tab for it.`,
          closing,
          h('a', { href: address, target: '_blank', rel: 'noopener', class: 'btn btn--link' }, 'Open the PDF'),
        );
      }
    }

    form.addEventListener('submit', (event) => {
      event.preventDefault();
      produce(openPdf, 'pdf');
    });
    workbook.addEventListener('click', () => produce(workbook, 'xlsx'));
    mount(dialog, h('h2', { class: 'dialog__title', id: titleId }, 'Statement of account'), form);
  });
}

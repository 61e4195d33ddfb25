// Chart of accounts: ledgers with their balances, account groups and cost centres.

import { h, mount } from '../dom.js';
import { get, post, isAbort } from '../api.js';
import { money, date } from '../format.js';
import { card, loading, failure, messageArea, busy, field, input, select, DataTable, badge, emptyState, toast } from '../ui.js';
import { statesDatalist } from '../states.js';

const CATEGORIES = ['Asset', 'Liability', 'Income', 'Expense'];

async function loadInto(host, task, render) {
  mount(host, loading());
  try {
    const data = await task();
    mount(host, render(data));
    return data;
  } catch (err) {
    if (!isAbort(err)) mount(host, failure(err));
    return undefined;
  }
}

/* ---------- ledgers ---------- */

export async function ledgers({ main, signal }) {
  const host = h('div');
  const formHost = h('div');
  let groups = [];
  const table = new DataTable({
    label: 'Ledgers',
    search: (l) => `${l.name} ${l.group_name} ${l.category} ${l.gstin || ''}`,
    columns: [
      {
        key: 'name',
        label: 'Ledger',
        render: (l) =>
          h('span', null, h('span', { class: 'cell-strong' }, l.name), l.gstin ? h('span', { class: 'cell-sub' }, l.gstin) : null),
      },
      { key: 'group_name', label: 'Group' },
      { key: 'category', label: 'Category' },
      {
        key: 'opening_balance',
        label: 'Opening',
        align: 'right',
        value: (l) => Number(l.opening_balance) || 0,
        render: (l) => `${money(l.opening_balance)} ${l.opening_balance_type || ''}`,
      },
      {
        key: 'current_balance',
        label: 'Balance',
        align: 'right',
        value: (l) => (l.current_balance_type === 'Cr' ? -1 : 1) * (Number(l.current_balance) || 0),
        render: (l) => h('strong', null, `${money(l.current_balance)} ${l.current_balance_type || ''}`),
      },
    ],
    onRowClick: (l) => showForm(l),
    empty: () => emptyState('No ledgers', 'Create the first ledger with the form.'),
  });

  function showForm(ledger) {
    const msg = messageArea();
    const states = statesDatalist();
    const f = {
      name: input({ value: ledger?.name ?? '', required: true }),
      group_name: select(
        groups.map((g) => ({ value: g.name, label: `${g.name} (${g.category})` })),
        ledger?.group_name ?? 'Sundry Debtors',
      ),
      opening_balance: input({
        type: 'number',
        step: 0.01,
        min: 0,
        class: 'num',
        value: ledger ? String(ledger.opening_balance ?? 0) : '0',
      }),
      opening_balance_type: select(['Dr', 'Cr'], ledger?.opening_balance_type ?? 'Dr'),
      gstin: input({ value: ledger?.gstin ?? '' }),
      pan: input({ value: ledger?.pan ?? '' }),
      address: input({ value: ledger?.address ?? '' }),
      state: input({ value: ledger?.state ?? '', list: states.id }),
      phone: input({ value: ledger?.phone ?? '' }),
      email: input({ value: ledger?.email ?? '' }),
      bank_name: input({ value: ledger?.bank_name ?? '' }),
      bank_account_no: input({ value: ledger?.bank_account_no ?? '' }),
      bank_ifsc: input({ value: ledger?.bank_ifsc ?? '' }),
    };
    const save = h('button', { type: 'submit', class: 'btn btn--primary' }, ledger ? 'Save ledger' : 'Create ledger');
    const form = h(
      'form',
      { class: 'form', novalidate: true, 'aria-label': 'Ledger' },
      h(
        'div',
        { class: 'form-grid' },
        field('Ledger name', f.name, null, 'span-all'),
        field('Group', f.group_name, null, 'span-all'),
        field('Opening balance (₹)', f.opening_balance),
        field('Side', f.opening_balance_type),
        field('GSTIN', f.gstin),
        field('PAN', f.pan),
        field('Address', f.address, null, 'span-all'),
        field('State', f.state),
        field('Phone', f.phone),
        field('E-mail', f.email, null, 'span-all'),
        field('Bank name', f.bank_name),
        field('Account number', f.bank_account_no),
        field('IFSC', f.bank_ifsc),
      ),
      states.el,
      msg.el,
      ledger ? h('p', { class: 'muted small' }, 'Renaming a ledger leaves its earlier postings under the old name.') : null,
      h(
        'div',
        { class: 'row' },
        save,
        ledger ? h('button', { type: 'button', class: 'btn btn--ghost', onclick: () => showForm(null) }, 'New ledger') : null,
      ),
    );
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      msg.clear();
      if (!f.name.value.trim()) {
        msg.show('error', 'Enter the ledger name.');
        f.name.focus();
        return;
      }
      const body = Object.fromEntries(Object.entries(f).map(([k, c]) => [k, c.value.trim()]));
      body.opening_balance = Number.parseFloat(body.opening_balance) || 0;
      if (ledger) body.id = ledger.id;
      try {
        const saved = (await busy(save, () => post('/api/accounting/ledgers', body), 'Saving…')).ledger;
        toast(`Saved ledger ${saved.name}`);
        await reload();
        showForm(null);
      } catch (err) {
        msg.error(err);
      }
    });
    mount(
      formHost,
      h('section', { class: 'card' }, h('h2', { class: 'card__title' }, ledger ? `Edit ${ledger.name}` : 'New ledger'), form),
    );
  }

  async function reload() {
    table.setRows((await get('/api/accounting/ledgers', null, { signal })).ledgers);
  }

  mount(main, h('div', { class: 'grid grid--side grid--side-wide' }, card(null, host), formHost));
  await loadInto(
    host,
    async () => {
      const [g] = await Promise.all([get('/api/accounting/groups', null, { signal }), reload()]);
      groups = g.groups;
    },
    () => table.el,
  );
  if (groups.length) showForm(null);
}

/* ---------- groups ---------- */

export async function groups({ main, signal }) {
  const host = h('div');
  const formHost = h('div');
  let rows = [];
  const table = new DataTable({
    label: 'Account groups',
    search: (g) => `${g.name} ${g.category} ${g.parent_group || ''}`,
    columns: [
      { key: 'name', label: 'Group', render: (g) => h('span', { class: 'cell-strong' }, g.name) },
      { key: 'category', label: 'Category' },
      { key: 'parent_group', label: 'Under', render: (g) => g.parent_group || h('span', { class: 'muted' }, 'Top level') },
      { key: 'is_system', label: 'Kind', render: (g) => (g.is_system ? badge('Built in', 'neutral') : badge('Added', 'info')) },
    ],
    pageSize: 100,
  });
  function showForm() {
    const msg = messageArea();
    const name = input({ required: true });
    const category = select(CATEGORIES, 'Expense');
    const parent = select([{ value: '', label: 'Top level' }, ...rows.map((g) => ({ value: g.name, label: g.name }))], '');
    const save = h('button', { type: 'submit', class: 'btn btn--primary' }, 'Create group');
    const form = h(
      'form',
      { class: 'form', novalidate: true, 'aria-label': 'New group' },
      field('Group name', name),
      field('Category', category),
      field('Under', parent),
      msg.el,
      h('div', null, save),
      h('p', { class: 'muted small' }, 'Groups cannot be renamed or removed once created.'),
    );
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      msg.clear();
      if (!name.value.trim()) {
        msg.show('error', 'Enter the group name.');
        name.focus();
        return;
      }
      try {
        const g = (
          await busy(
            save,
            () => post('/api/accounting/groups', { name: name.value.trim(), category: category.value, parent_group: parent.value || null }),
            'Creating…',
          )
        ).group;
        toast(`Created group ${g.name}`);
        await reload();
        showForm();
      } catch (err) {
        msg.error(err);
      }
    });
    mount(formHost, card('New group', form));
  }
  async function reload() {
    rows = (await get('/api/accounting/groups', null, { signal })).groups;
    table.setRows(rows);
  }
  mount(main, h('div', { class: 'grid grid--side' }, card(null, host), formHost));
  await loadInto(host, reload, () => table.el);
  showForm();
}

/* ---------- cost centres ---------- */

export async function costCentres({ main, signal }) {
  const host = h('div');
  const formHost = h('div');
  const table = new DataTable({
    label: 'Cost centres',
    search: (c) => `${c.code} ${c.name} ${c.doc_number || ''} ${c.category} ${c.status}`,
    columns: [
      { key: 'code', label: 'Code', render: (c) => h('span', { class: 'cell-strong' }, c.code) },
      { key: 'name', label: 'Name' },
      { key: 'doc_number', label: 'Document', render: (c) => c.doc_number || '—' },
      { key: 'category', label: 'Category' },
      { key: 'status', label: 'Status', render: (c) => badge(c.status, c.status === 'Open' ? 'ok' : 'neutral') },
      { key: 'created_at', label: 'Created', className: 'nowrap', render: (c) => date(c.created_at) },
    ],
    onRowClick: (c) => showForm(c),
    empty: () => emptyState('No cost centres', 'Create one per job to follow its costs.'),
  });
  function showForm(cc) {
    const msg = messageArea();
    const f = {
      code: input({ value: cc?.code ?? '', placeholder: 'JOB-2026-DEL-MUM', style: { textTransform: 'uppercase' } }),
      name: input({ value: cc?.name ?? '' }),
      doc_number: input({ value: cc?.doc_number ?? '' }),
      category: select(['Domestic', 'International', 'General'], cc?.category ?? 'Domestic'),
      status: select(['Open', 'Closed'], cc?.status ?? 'Open', { disabled: !cc }),
    };
    const save = h('button', { type: 'submit', class: 'btn btn--primary' }, cc ? 'Save cost centre' : 'Create cost centre');
    const form = h(
      'form',
      { class: 'form', novalidate: true, 'aria-label': 'Cost centre' },
      field('Code', f.code),
      field('Name', f.name),
      field('Document number', f.doc_number, 'The job this cost centre belongs to, if any.'),
      field('Category', f.category),
      field('Status', f.status, cc ? null : 'New cost centres start open.'),
      msg.el,
      h(
        'div',
        { class: 'row' },
        save,
        cc ? h('button', { type: 'button', class: 'btn btn--ghost', onclick: () => showForm(null) }, 'New cost centre') : null,
      ),
    );
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      msg.clear();
      if (!f.code.value.trim() || !f.name.value.trim()) {
        msg.show('error', 'Enter the code and the name.');
        return;
      }
      const body = {
        code: f.code.value.trim(),
        name: f.name.value.trim(),
        doc_number: f.doc_number.value.trim() || null,
        category: f.category.value,
      };
      if (cc) {
        body.id = cc.id;
        body.status = f.status.value;
      }
      try {
        const saved = (await busy(save, () => post('/api/accounting/cost-centers', body), 'Saving…')).cost_center;
        toast(`Saved ${saved.code}`);
        await reload();
        showForm(null);
      } catch (err) {
        msg.error(err);
      }
    });
    mount(formHost, card(cc ? `Edit ${cc.code}` : 'New cost centre', form));
  }
  async function reload() {
    table.setRows((await get('/api/accounting/cost-centers', null, { signal })).cost_centers);
  }
  mount(main, h('div', { class: 'grid grid--side' }, card(null, host), formHost));
  await loadInto(host, reload, () => table.el);
  showForm(null);
}

// Users: accounts of the administrators and employees; create, reset a
// password, enable or disable.

import { h, mount } from '../dom.js';
import { get, post, isAbort } from '../api.js';
import { dateTime } from '../format.js';
import {
  pageHeader,
  card,
  loading,
  failure,
  messageArea,
  busy,
  field,
  input,
  select,
  DataTable,
  badge,
  formDialog,
  confirmDialog,
  toast,
} from '../ui.js';
import { ROLES, NEW_USER_ROLE, roleLabel, roleTone } from '../roles.js';

export default async function users({ main, user, signal }) {
  const host = h('div');
  const tableMsg = messageArea();
  let rows = [];
  const table = new DataTable({
    label: 'Users',
    search: (u) => `${u.username} ${u.role}`,
    columns: [
      {
        key: 'username',
        label: 'User name',
        render: (u) =>
          h('span', { class: 'cell-strong' }, u.username, u.username === user.username ? h('span', { class: 'cell-sub' }, 'You') : null),
      },
      {
        key: 'role',
        label: 'Role',
        render: (u) => badge(roleLabel(u.role), roleTone(u.role)),
      },
      { key: 'is_active', label: 'Status', render: (u) => (u.is_active ? badge('Active', 'ok') : badge('Disabled', 'danger')) },
      { key: 'created_at', label: 'Created', className: 'nowrap', render: (u) => dateTime(u.created_at) },
      {
        key: 'actions',
        label: 'Actions',
        sortable: false,
        render: (u) => h('div', { class: 'row' }, resetButton(u), toggleButton(u)),
      },
    ],
  });

  function resetButton(u) {
    const btn = h('button', { type: 'button', class: 'btn btn--ghost btn--sm' }, 'Reset password');
    btn.addEventListener('click', async () => {
      tableMsg.clear();
      const done = await formDialog({
        title: `New password for ${u.username}`,
        intro: 'The user is signed out everywhere and signs in again with the new password.',
        fields: [
          {
            name: 'password',
            label: 'New password',
            type: 'password',
            required: true,
            hint: 'At least 6 characters.',
            autocomplete: 'new-password',
          },
          { name: 'again', label: 'Repeat the password', type: 'password', required: true, autocomplete: 'new-password' },
        ],
        confirmText: 'Set password',
        submit: async (v) => {
          if (v.password !== v.again) throw new Error('The two passwords differ.');
          await post('/api/users/reset', { user_id: u.id, new_password: v.password });
        },
      });
      if (done) toast(`Password of ${u.username} changed`);
    });
    return btn;
  }

  function toggleButton(u) {
    const active = Boolean(u.is_active);
    const btn = h('button', { type: 'button', class: 'btn btn--ghost btn--sm' }, active ? 'Disable' : 'Enable');
    btn.addEventListener('click', async () => {
      tableMsg.clear();
      if (active) {
        const self = u.username === user.username;
        const ok = await confirmDialog({
          title: `Disable ${u.username}?`,
          body: [
            h(
              'p',
              null,
              self
                ? 'This is your own account: you will be signed out at once.'
                : 'The user is signed out and cannot sign in until enabled again.',
            ),
          ],
          confirmText: 'Disable',
          danger: true,
        });
        if (!ok) return;
      }
      try {
        const reply = await busy(
          btn,
          () => post('/api/users/toggle', { user_id: u.id, is_active: !active }),
          active ? 'Disabling…' : 'Enabling…',
        );
        u.is_active = reply.is_active ? 1 : 0;
        table.refresh();
        toast(`${u.username} ${reply.is_active ? 'enabled' : 'disabled'}`);
      } catch (err) {
        tableMsg.error(err);
      }
    });
    return btn;
  }

  const msg = messageArea();
  const username = input({ name: 'new_username', autocomplete: 'off', required: true, dataset: { limit: 'username' } });
  const password = input({ name: 'new_password', type: 'password', autocomplete: 'new-password', required: true });
  const role = select(ROLES, NEW_USER_ROLE, { name: 'role' });
  const create = h('button', { type: 'submit', class: 'btn btn--primary' }, 'Create user');
  const form = h(
    'form',
    { class: 'form', novalidate: true, 'aria-label': 'New user' },
    field('User name', username, 'Stored in lower case.'),
    field('Password', password, 'At least 6 characters.'),
    field('Role', role),
    msg.el,
    h('div', null, create),
  );
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    msg.clear();
    if (!username.value.trim()) {
      msg.show('error', 'Enter a user name.');
      username.focus();
      return;
    }
    try {
      const created = (
        await busy(create, () => post('/api/users', { username: username.value, password: password.value, role: role.value }), 'Creating…')
      ).user;
      rows = [...rows, created];
      table.setRows(rows);
      msg.ok(`Created ${created.username}.`);
      username.value = '';
      password.value = '';
    } catch (err) {
      msg.error(err);
    }
  });

  mount(
    main,
    pageHeader('Users', 'Who may sign in, and as what.'),
    h('div', { class: 'grid grid--side' }, card(null, tableMsg.el, host), card('New user', form)),
  );
  mount(host, loading('Loading users…'));
  try {
    rows = (await get('/api/users', null, { signal })).users;
    table.setRows(rows);
    mount(host, table.el);
  } catch (err) {
    if (!isAbort(err)) mount(host, failure(err));
  }
}

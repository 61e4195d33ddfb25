// Backups: copy the database and the attachments to a folder of the user's
// choice; cloud-sync folders found on this computer are offered as targets.

import { h, mount } from '../dom.js';
import { get, post, isAbort } from '../api.js';
import { pageHeader, card, loading, failure, messageArea, busy, field, input, pathNote, emptyState, toast, confirmDialog } from '../ui.js';
import { dateTime } from '../format.js';

function stampText(stamp) {
  const m = /^(\d{4})(\d{2})(\d{2})_(\d{2})(\d{2})(\d{2})$/.exec(String(stamp || ''));
  if (!m) return stamp || '';
  return dateTime(new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4]), Number(m[5]), Number(m[6])));
}

export default async function backup({ main, signal, settings }) {
  const lastHost = h('div');
  const cloudHost = h('div');
  const msg = messageArea();
  const out = h('div');
  const target = input({ name: 'target_folder', placeholder: 'Folder to back up into' });
  const run = h('button', { type: 'button', class: 'btn btn--primary' }, 'Back up now');

  async function showLast(refresh) {
    mount(lastHost, loading());
    try {
      const cfg = await settings({ refresh });
      if (cfg.last_backup_time) {
        mount(
          lastHost,
          h('p', { style: { marginTop: 0 } }, 'Last backup: ', h('strong', null, stampText(cfg.last_backup_time))),
          pathNote('Into', cfg.last_backup_folder || ''),
        );
        if (!target.value) target.value = cfg.last_backup_folder || '';
      } else {
        mount(lastHost, h('div', { class: 'msg msg--warn' }, 'No backup has been made yet. Choose a folder and back up now.'));
      }
    } catch (err) {
      if (!isAbort(err)) mount(lastHost, failure(err));
    }
  }

  run.addEventListener('click', async () => {
    msg.clear();
    mount(out);
    if (!target.value.trim()) {
      msg.show('error', 'Choose or type the folder to back up into.');
      target.focus();
      return;
    }
    try {
      const reply = await busy(run, () => post('/api/backup/run', { target_folder: target.value.trim() }), 'Backing up…');
      mount(out, h('div', { class: 'msg msg--ok' }, 'Backup complete.'), pathNote('Written to', reply.backup_folder));
      toast('Backup complete');
      showLast(true);
    } catch (err) {
      msg.error(err);
    }
  });

  // Restore: the server checks the backup first (its database, its ledger and checkpoints) and
  // answers what it holds; only after the user confirms does it replace the books. The books it
  // replaces are kept aside, never deleted.
  const restoreFolder = input({ name: 'restore_folder', placeholder: 'A folder named Plovex_Backup_…' });
  const restore = h('button', { type: 'button', class: 'btn btn--danger' }, 'Restore…');
  const restoreMsg = messageArea();
  restore.addEventListener('click', async () => {
    restoreMsg.clear();
    const folder = restoreFolder.value.trim();
    if (!folder) {
      restoreMsg.show('error', 'Type the backup folder to restore (a folder named Plovex_Backup_ with its date and time).');
      restoreFolder.focus();
      return;
    }
    try {
      const { backup: found } = await busy(
        restore,
        () => post('/api/backup/restore/check', { backup_folder: folder }),
        'Checking the backup…',
      );
      const ok = await confirmDialog({
        title: 'Restore this backup?',
        body: [
          h(
            'p',
            null,
            `The backup holds ${found.documents} documents, ${found.vouchers} vouchers and ${found.postings} ledger postings; its ledger is verified (${found.checkpoints_checked} checkpoints checked).`,
          ),
          h('p', null, "The books in use now are replaced by the backup's. They are kept aside in the data folder, not deleted."),
        ],
        confirmText: 'Restore',
        danger: true,
      });
      if (!ok) return;
      const reply = await busy(restore, () => post('/api/backup/restore', { backup_folder: folder, confirm: true }), 'Restoring…');
      restoreMsg.ok(reply.message);
      toast('Backup restored');
      setTimeout(() => window.location.reload(), 2500);
    } catch (err) {
      restoreMsg.error(err);
    }
  });

  const syncMsg = messageArea();
  const sync = h('button', { type: 'button', class: 'btn btn--secondary' }, 'Connect online account');
  sync.addEventListener('click', async () => {
    syncMsg.clear();
    try {
      await busy(sync, () => post('/api/sync', {}), 'Connecting…');
      syncMsg.ok('Connected.');
    } catch (err) {
      syncMsg.show('info', err.message);
    }
  });

  mount(
    main,
    pageHeader('Backups', 'A copy of the database and the uploaded files. Keep one outside this computer.'),
    h(
      'div',
      { class: 'grid grid--2' },
      h(
        'div',
        { class: 'stack' },
        card('Last backup', lastHost),
        card(
          'Back up now',
          h(
            'div',
            { class: 'form' },
            field('Target folder', target, 'A sub-folder named Plovex_Backup_ with the date and time is made inside it.'),
            h('div', { class: 'row' }, run),
            msg.el,
            out,
          ),
        ),
        card(
          'Restore a backup',
          h(
            'div',
            { class: 'form' },
            field('Backup folder', restoreFolder, 'The backup is checked and what it holds is shown before anything changes.'),
            h('div', { class: 'row' }, restore),
            restoreMsg.el,
          ),
        ),
      ),
      h(
        'div',
        { class: 'stack' },
        card('Cloud folders on this computer', cloudHost),
        card(
          'Online account',
          h('p', { class: 'muted', style: { marginTop: 0 } }, 'Synchronising with an online service.'),
          sync,
          h('div', { style: { marginTop: '10px' } }, syncMsg.el),
        ),
      ),
    ),
  );

  showLast(false);
  mount(cloudHost, loading('Looking for cloud folders…'));
  try {
    const folders = (await get('/api/backup/detect', null, { signal })).cloud_folders;
    if (!folders.length) {
      mount(
        cloudHost,
        emptyState('No cloud folders found', 'Type a folder on another drive, or install a sync client such as OneDrive or Google Drive.'),
      );
    } else {
      mount(
        cloudHost,
        h(
          'ul',
          { class: 'stack', style: { listStyle: 'none', padding: 0, margin: 0, gap: '8px' } },
          folders.map((f) =>
            h(
              'li',
              { class: 'path-note' },
              h('span', { class: 'path-note__label' }, f.name),
              h('code', { class: 'path-note__path' }, f.path),
              h(
                'button',
                {
                  type: 'button',
                  class: 'btn btn--secondary btn--sm',
                  onclick: () => {
                    target.value = f.path;
                    target.focus();
                  },
                },
                'Use this folder',
              ),
            ),
          ),
        ),
      );
    }
  } catch (err) {
    if (!isAbort(err)) mount(cloudHost, failure(err));
  }
}

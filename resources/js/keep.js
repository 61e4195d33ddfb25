// Work typed into the document editor and not saved yet, kept in this tab's
// session storage so that a reload does not lose it. One entry per document, or
// per kind of new document; each belongs to the user who typed it and is dropped
// once the document is saved, when the user leaves it without saving, or at
// sign-out.

const PREFIX = 'plovex.unsaved.';

/** The entry of a saved document (by id) or of a new one (by kind: INVOICE, QUOTATION). */
export const keptKey = (id, kind) => (id ? `${PREFIX}doc-${id}` : `${PREFIX}new-${kind}`);

/** {username, savedAt, base, doc} kept under key for this user, or null. */
export function readKept(key, username) {
  try {
    const value = JSON.parse(sessionStorage.getItem(key) || 'null');
    if (value && value.username === username && value.doc && typeof value.doc === 'object') return value;
  } catch {
    // An entry that cannot be read is as good as none.
  }
  return null;
}

export function writeKept(key, value) {
  try {
    sessionStorage.setItem(key, JSON.stringify(value));
  } catch {
    // Storage full or switched off: the warning on leaving the page still guards the work.
  }
}

export function dropKept(key) {
  sessionStorage.removeItem(key);
}

/** Forgets every kept entry (at sign-out, so that the next user of this tab finds none). */
export function dropAllKept() {
  for (const key of Object.keys(sessionStorage)) {
    if (key.startsWith(PREFIX)) sessionStorage.removeItem(key);
  }
}
